#pragma once
// The run settings (questions in flight, retries, the stop rule) as the
// front ends show them, and the warnings about ignored settings of
// config.json. Never throws but what the console throws.
#include <array>
#include <string_view>

#include "config/config.h"
#include "term/console.h"

namespace olb::present {

// One run setting's value in force, with its label ("Concurrency",
// "Retries", "Max consecutive errors") and its default.
struct RunSettingRow {
    std::string_view label;
    int value;
    int fallback;
    bool is_default() const { return value == fallback; }
};

// The three settings in the order they are shown and saved.
std::array<RunSettingRow, 3> run_setting_rows(int concurrency, int retries,
                                              int max_consecutive_errors);
// The same from the configuration's `defaults`.
std::array<RunSettingRow, 3> run_setting_rows(const config::DefaultsConfig& defaults);

// One yellow line per setting of config.json that loading ignored.
void print_config_warnings(term::Console& console, const config::Config& config);

}  // namespace olb::present
