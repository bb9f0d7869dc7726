#pragma once
// LazyClient: the HTTP client of one backend, created on the first request
// and kept (with its connection) until `close`. Nothing here throws but
// what creating the client throws.
#include <memory>

#include "net/http_client.h"

namespace olb::backends {

class LazyClient {
  public:
    explicit LazyClient(net::ClientOptions options) : options_(std::move(options)) {}

    // The client, created on first use.
    net::HttpClient& get();
    // Closes and forgets the client; a later `get` creates a fresh one. Idempotent.
    void close();
    bool is_open() const { return client_ != nullptr; }
    const net::ClientOptions& options() const { return options_; }

  private:
    net::ClientOptions options_;
    std::unique_ptr<net::HttpClient> client_;
};

}  // namespace olb::backends
