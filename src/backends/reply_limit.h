#pragma once
// The size limit on a model's or judge's reply. A reply whose headers
// announce a longer body is refused as its body starts, and reading stops as
// soon as more than MAX_REPLY_BYTES (16 MiB) of body have arrived: the
// transfer is ended there, the rest never read, and the call fails with
// std::runtime_error "The reply was larger than 16 MiB" (not a passing
// failure: it is not tried again).
#include <cstddef>
#include <string>

#include "net/http_client.h"

namespace olb::backends {

inline constexpr std::size_t MAX_REPLY_BYTES = std::size_t{16} << 20;

// "The reply was larger than 16 MiB".
std::string reply_too_large_message();

// The HTTP client options of a chat service, with the reply limit.
net::ClientOptions chat_client_options(std::string base_url, net::Headers headers,
                                       net::Timeouts timeouts);

// POSTs the JSON `body` (taken over) to `path`. Throws std::runtime_error
// with reply_too_large_message() for a reply over the limit; every other
// error of the client is passed on.
net::Response post_chat(net::HttpClient& client, const std::string& path, std::string body);

}  // namespace olb::backends
