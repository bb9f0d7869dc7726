#pragma once
// Building request addresses: a base address, a path appended to it and a
// URL-encoded query. Pure text functions; nothing here throws.
#include <string>
#include <string_view>

#include "net/http_client.h"

namespace olb::net {

// `base` followed by `path`, with exactly one "/" where they meet, then
// "?" and the query pairs (each name and value percent-encoded, joined by
// "&") when there are any.
std::string build_url(std::string_view base, std::string_view path, const Query& query);

}  // namespace olb::net
