#pragma once
// How long a server asked the client to wait before trying again: the
// `retry-after-ms` header (milliseconds, a fraction allowed) when present,
// else `Retry-After` as whole seconds or as an HTTP date. A date in the past
// or a negative figure asks for no wait; a header that is neither is
// ignored. Never throws.
#include <chrono>
#include <optional>

#include "net/http_client.h"

namespace olb::net {

std::optional<std::chrono::milliseconds> retry_after(const Response& response,
                                                     std::chrono::system_clock::time_point now);

}  // namespace olb::net
