/*
 * Converts epoch seconds through the reentrant calls, which fill the caller's struct, not a shared
 * one.
 */
#if !defined(_WIN32)
#include "os/calendar.h"

namespace olb::os {

std::tm local_time(std::time_t seconds) {
    std::tm tm{};
    ::localtime_r(&seconds, &tm);
    return tm;
}

std::tm utc_time(std::time_t seconds) {
    std::tm tm{};
    ::gmtime_r(&seconds, &tm);
    return tm;
}

}  // namespace olb::os
#endif
