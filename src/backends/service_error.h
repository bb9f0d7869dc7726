#pragma once
// ServiceError: a chat service answered with a status other than success.
// Its message is the backend's ("{service} API error ({status}): {text}");
// it also keeps the status and how long the service asked the client to
// wait before trying again (Retry-After), so a caller can tell a busy
// service from a refused request.
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

#include "net/http_client.h"
#include "net/retry_after.h"

namespace olb::backends {

class ServiceError : public std::runtime_error {
  public:
    ServiceError(const std::string& message, const net::Response& response)
        : std::runtime_error(message),
          status_(response.status),
          retry_after_(net::retry_after(response, std::chrono::system_clock::now())) {}

    long status() const { return status_; }
    std::optional<std::chrono::milliseconds> retry_after() const { return retry_after_; }

  private:
    long status_;
    std::optional<std::chrono::milliseconds> retry_after_;
};

}  // namespace olb::backends
