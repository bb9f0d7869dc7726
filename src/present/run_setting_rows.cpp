/*
 * Pairs each run setting's value with its label and the fallback of its configured range, which is
 * what RunSettingRow::is_default compares against, and prints the messages about ignored settings.
 */
#include "present/run_setting_rows.h"

namespace olb::present {

std::array<RunSettingRow, 3> run_setting_rows(int concurrency, int retries,
                                              int max_consecutive_errors) {
    return {{{"Concurrency", concurrency, config::CONCURRENCY_RANGE.fallback},
             {"Retries", retries, config::RETRIES_RANGE.fallback},
             {"Max consecutive errors", max_consecutive_errors,
              config::MAX_CONSECUTIVE_ERRORS_RANGE.fallback}}};
}

// Forwards to the overload above, so labels, order and fallbacks are set in one place.
std::array<RunSettingRow, 3> run_setting_rows(const config::DefaultsConfig& defaults) {
    return run_setting_rows(defaults.concurrency, defaults.retries,
                            defaults.max_consecutive_errors);
}

void print_config_warnings(term::Console& console, const config::Config& config) {
    for (const std::string& message : config.ignored) {
        // Escaped so that brackets in the message are not taken for markup.
        console.print("[yellow]" + term::escape(message) + "[/]");
    }
}

}  // namespace olb::present
