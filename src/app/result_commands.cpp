#include "app/commands.h"

namespace olb::app {

int results_command(const ResultsOptions& /*options*/) {
    print_header();
    return not_available("results");
}

int export_command(const ExportOptions& /*options*/) {
    print_header();
    return not_available("export");
}

int upload_command(std::optional<long long> /*run*/) {
    print_header();
    return not_available("upload");
}

int reset_db_command(bool /*force*/) {
    print_header();
    return not_available("reset-db");
}

}  // namespace olb::app
