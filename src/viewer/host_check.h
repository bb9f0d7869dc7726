#pragma once
// The viewer listens on the loopback address only, but a web page can still
// reach it by pointing a name of its own at 127.0.0.1 (DNS rebinding) and
// then read the API as if it were the page's own origin. Such requests carry
// the page's host name in their Host header, so the viewer answers only
// requests whose Host names the loopback address. Throws nothing.
#include <string_view>

namespace olb::viewer {

// True for "localhost", "127.0.0.1", "[::1]" (any letter case, with or
// without a port) and for a request without a Host header (HTTP/1.0 tools).
bool is_loopback_host(std::string_view host);

}  // namespace olb::viewer
