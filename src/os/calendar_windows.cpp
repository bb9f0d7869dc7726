/*
 * Converts epoch seconds into a local struct; these calls take the destination first, unlike
 * POSIX.
 */
#if defined(_WIN32)
#include "os/calendar.h"

namespace olb::os {

std::tm local_time(std::time_t seconds) {
    std::tm tm{};
    ::localtime_s(&tm, &seconds);
    return tm;
}

std::tm utc_time(std::time_t seconds) {
    std::tm tm{};
    ::gmtime_s(&tm, &seconds);
    return tm;
}

}  // namespace olb::os
#endif
