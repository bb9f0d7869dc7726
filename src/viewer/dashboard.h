#pragma once
// The dashboard: the viewer's one web page, a constant embedded at build
// time (assets/dashboard.html). Nothing in it depends on the request.
#include <string_view>

namespace olb::viewer {

std::string_view get_dashboard_html();

}  // namespace olb::viewer
