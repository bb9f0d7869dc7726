#include "run/connection_guard.h"

namespace olb::run {
namespace {

template <typename Closable>
void close_quietly(Closable* connection) {
    if (connection == nullptr) {
        return;
    }
    try {
        connection->close();
    } catch (...) {
        // Closing happens on the way out, often while another error is
        // propagating; a failure to close must not replace it.
    }
}

}  // namespace

ConnectionGuard::~ConnectionGuard() {
    close_quietly(model_);
    close_quietly(judge_);
    close_quietly(&platform_);
}

}  // namespace olb::run
