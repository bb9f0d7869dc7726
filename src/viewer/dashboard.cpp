/*
 * Passes on the embedded dashboard page as a view, uncopied.
 */
#include "viewer/dashboard.h"

#include "viewer/assets.h"

namespace olb::viewer {

std::string_view get_dashboard_html() {
    return dashboard_html_asset();
}

}  // namespace olb::viewer
