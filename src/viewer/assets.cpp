/*
 * Turns the linker symbols around each embedded asset into string views over the program's
 * read-only data, without copying.
 */
#include "viewer/assets.h"

#include <cstddef>

extern "C" {
// Declared as arrays because the symbol's address is the data itself; a pointer declaration would
// read the asset's first bytes as an address.
extern const char olb_asset_dashboard_html[];
extern const char olb_asset_dashboard_html_end[];
extern const char olb_asset_report_html[];
extern const char olb_asset_report_html_end[];
extern const char olb_asset_chart_js[];
extern const char olb_asset_chart_js_end[];
}

namespace olb::viewer {
namespace {

// The end symbol labels the closing NUL, so the view leaves that byte out.
std::string_view between(const char* begin, const char* end) {
    return {begin, static_cast<std::size_t>(end - begin)};
}

}  // namespace

std::string_view dashboard_html_asset() {
    return between(olb_asset_dashboard_html, olb_asset_dashboard_html_end);
}

std::string_view report_html_asset() {
    return between(olb_asset_report_html, olb_asset_report_html_end);
}

std::string_view chart_js_asset() {
    return between(olb_asset_chart_js, olb_asset_chart_js_end);
}

}  // namespace olb::viewer
