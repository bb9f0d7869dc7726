#pragma once
// Broken-down times from the system's calendar, safe on any thread.
#include <ctime>

namespace olb::os {

// `seconds` since the epoch as the local time zone reads it.
std::tm local_time(std::time_t seconds);
// `seconds` since the epoch in UTC.
std::tm utc_time(std::time_t seconds);

}  // namespace olb::os
