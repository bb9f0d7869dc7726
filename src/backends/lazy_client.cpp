/*
 * Makes the HTTP client when it is first asked for and drops it on close, keeping the options for
 * the next one.
 */
#include "backends/lazy_client.h"

namespace olb::backends {

net::HttpClient& LazyClient::get() {
    if (!client_) {
        client_ = std::make_unique<net::HttpClient>(options_);
    }
    return *client_;
}

void LazyClient::close() {
    if (client_) {
        client_->close();
        client_.reset();
    }
}

}  // namespace olb::backends
