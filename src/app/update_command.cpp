#include "app/commands.h"

namespace olb::app {

int update_command(const UpdateOptions& /*options*/) {
    print_header();
    return not_available("update");
}

}  // namespace olb::app
