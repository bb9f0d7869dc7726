#pragma once
// Date-time values and their text forms. A `DateTime` is a wall-clock time
// without a zone (local unless said otherwise), to the microsecond.
//  - stored:   "YYYY-MM-DD HH:MM:SS.ffffff" (always 26 characters)
//  - ISO:      "YYYY-MM-DDTHH:MM:SS[.ffffff]" (fraction left out when zero)
//  - UTC "Z":  the ISO form of a UTC time followed by "Z"
//  - duration: "H:MM:SS[.ffffff]", with "N day(s), " in front for whole days
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace olb::util {

struct DateTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;

    friend bool operator==(const DateTime&, const DateTime&) = default;
};

DateTime now_local();
DateTime now_utc();

std::string format_stored(const DateTime& t);
std::string format_iso(const DateTime& t, char separator = 'T');
std::string format_utc_z(const DateTime& utc);
// "YYYYMMDD-HHMMSS", for file names.
std::string format_file_stamp(const DateTime& t);

// Reads "YYYY-MM-DD[ T]HH:MM[:SS[.f{1,6}]]" or a bare date; nullopt otherwise.
std::optional<DateTime> parse_datetime(std::string_view text);

// Converts a local wall-clock time to UTC with the machine's zone rules.
DateTime local_to_utc(const DateTime& local);

// Microseconds since 1970-01-01 of the wall-clock value (no zone applied).
std::int64_t to_epoch_micros(const DateTime& t);
DateTime from_epoch_micros(std::int64_t micros);

// Python-style duration text: "0:04:07.318220", "1 day, 2:03:04.500000".
std::string format_duration(std::int64_t micros);

}  // namespace olb::util
