#pragma once
// The files embedded into the program at build time: the dashboard page, the
// report template and the chart library. Constant for the process's life;
// nothing here throws.
#include <string_view>

namespace olb::viewer {

std::string_view dashboard_html_asset();
std::string_view report_html_asset();
// The pinned Chart.js build (UMD, minified).
std::string_view chart_js_asset();

}  // namespace olb::viewer
