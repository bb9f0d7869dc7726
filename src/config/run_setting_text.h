#pragma once
// A run setting typed as text: the value of `config --concurrency …` (and
// of the same options of `test`, `rejudge` and `continue`) and the answers
// of the menu's Run Settings dialogue are read by the one rule here, so
// both accept the same numbers and refuse the others with the same words.
#include <string>
#include <string_view>

#include "config/config.h"

namespace olb::config {

// "--concurrency", "--retries", "--max-consecutive-errors": the option that
// sets the setting for one command.
std::string run_setting_option(const RunSettingRange& range);

// A whole number in decimal (a leading zero allowed, no sign but "-")
// within the setting's bounds. Throws std::invalid_argument "Invalid value
// '{text}' for {option}: expected a whole number." for anything that is no
// such number, the empty text included, and "Invalid value '{text}' for
// {option}: expected a whole number from {lowest} to {highest}." for one
// outside the bounds.
int read_run_setting(const RunSettingRange& range, std::string_view text);

}  // namespace olb::config
