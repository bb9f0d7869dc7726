#include "app/commands.h"

namespace olb::app {

int view_command(const ViewOptions& /*options*/) {
    print_header();
    return not_available("view");
}

int report_command(const ReportOptions& /*options*/) {
    print_header();
    return not_available("report");
}

}  // namespace olb::app
