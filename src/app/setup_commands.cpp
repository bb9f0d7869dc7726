#include "app/commands.h"

namespace olb::app {

int config_command() {
    print_header();
    return not_available("config");
}

int versions_command(bool /*include_drafts*/) {
    print_header();
    return not_available("versions");
}

}  // namespace olb::app
