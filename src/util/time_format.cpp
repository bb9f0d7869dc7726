/*
 * Reads the clock and converts date-times between broken-down fields, text and microsecond counts.
 * Clock readings and zone conversions go through std::tm and from_tm, while the epoch functions
 * use chrono calendar arithmetic and know no zone. Negative counts are split with floor_div, so
 * the part below a day or a second stays non-negative. Nothing here keeps state of its own, but
 * local_to_utc depends on the process's time zone setting.
 */
#include "util/time_format.h"

#include "os/calendar.h"

#include <fmt/format.h>
#include <chrono>
#include <ctime>

namespace olb::util {
namespace {

constexpr std::int64_t MICROS_PER_SECOND = 1'000'000;
constexpr std::int64_t MICROS_PER_DAY = 86'400 * MICROS_PER_SECOND;

// Rounds toward negative infinity, where plain division rounds toward zero. For a = -1 and b =
// 1000000 the quotient is 0 with a remainder, so the result is -1 and the caller's rest becomes
// 999999 instead of -1.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// std::tm counts years from 1900 and months from 0, so both are shifted to calendar values here;
// local_to_utc does the reverse.
DateTime from_tm(const std::tm& tm, int micros) {
    return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                    tm.tm_min,         tm.tm_sec,     micros};
}

DateTime now_with(bool local) {
    // The clock is read once, so the seconds and the fraction belong to the same instant.
    auto now = std::chrono::system_clock::now();
    auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(floor_div(micros, MICROS_PER_SECOND));
    const std::tm tm = local ? os::local_time(seconds) : os::utc_time(seconds);
    return from_tm(
        tm, static_cast<int>(micros - static_cast<std::int64_t>(seconds) * MICROS_PER_SECOND));
}

// Reads exactly `len` ASCII digits; signs and blanks fail. `out` is written only on success.
// Callers ask for six digits at most, so the int cannot overflow.
bool read_int(std::string_view text, std::size_t pos, std::size_t len, int& out) {
    if (pos + len > text.size()) {
        return false;
    }
    int v = 0;
    for (std::size_t i = pos; i < pos + len; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        v = v * 10 + (text[i] - '0');
    }
    out = v;
    return true;
}

}  // namespace

DateTime now_local() {
    return now_with(true);
}
DateTime now_utc() {
    return now_with(false);
}

// Fixed-width fields, largest unit first, make text order equal time order for years 0 to 9999.
std::string format_stored(const DateTime& t) {
    return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}.{:06d}", t.year, t.month, t.day,
                       t.hour, t.minute, t.second, t.microsecond);
}

std::string format_iso(const DateTime& t, char separator) {
    std::string out = fmt::format("{:04d}-{:02d}-{:02d}{}{:02d}:{:02d}:{:02d}", t.year, t.month,
                                  t.day, separator, t.hour, t.minute, t.second);
    if (t.microsecond != 0) {
        out += fmt::format(".{:06d}", t.microsecond);
    }
    return out;
}

// Only appends the letter: the caller must pass a time already in UTC.
std::string format_utc_z(const DateTime& utc) {
    return format_iso(utc) + "Z";
}

std::string format_file_stamp(const DateTime& t) {
    return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", t.year, t.month, t.day, t.hour, t.minute,
                       t.second);
}

std::optional<DateTime> parse_datetime(std::string_view text) {
    // Fields the text does not give keep their defaults, so a bare date means midnight and a
    // missing fraction means 0.
    DateTime t;
    // The length is tested first, which keeps the direct reads of text[4] and text[7] in range.
    if (text.size() < 10 || !read_int(text, 0, 4, t.year) || text[4] != '-' ||
        !read_int(text, 5, 2, t.month) || text[7] != '-' || !read_int(text, 8, 2, t.day)) {
        return std::nullopt;
    }
    if (text.size() > 10) {
        if ((text[10] != ' ' && text[10] != 'T') || text.size() < 16 ||
            !read_int(text, 11, 2, t.hour) || text[13] != ':' || !read_int(text, 14, 2, t.minute)) {
            return std::nullopt;
        }
        std::size_t pos = 16;
        if (pos < text.size()) {
            if (text[pos] != ':' || !read_int(text, pos + 1, 2, t.second)) {
                return std::nullopt;
            }
            pos += 3;
            if (pos < text.size()) {
                if (text[pos] != '.') {
                    return std::nullopt;
                }
                // All that remains counts as the fraction, so a trailing zone letter or blank
                // makes the digit check fail.
                std::size_t digits = text.size() - pos - 1;
                if (digits < 1 || digits > 6 || !read_int(text, pos + 1, digits, t.microsecond)) {
                    return std::nullopt;
                }
                // Scales a short fraction to microseconds: ".5" is read as 5 and multiplied by ten
                // five times, giving 500000.
                for (std::size_t k = digits; k < 6; ++k) {
                    t.microsecond *= 10;
                }
            }
        }
    }
    // Hour, minute and second need no lower bound because read_int yields no negative number. A
    // leap second (60) is refused.
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 ||
        t.second > 59) {
        return std::nullopt;
    }
    return t;
}

DateTime local_to_utc(const DateTime& local) {
    std::tm tm{};
    tm.tm_year = local.year - 1900;
    tm.tm_mon = local.month - 1;
    tm.tm_mday = local.day;
    tm.tm_hour = local.hour;
    tm.tm_min = local.minute;
    tm.tm_sec = local.second;
    // A negative value has mktime work out whether daylight saving time applies; the 0 from the
    // initialisation would claim standard time.
    tm.tm_isdst = -1;
    std::time_t seconds = std::mktime(&tm);
    // time_t carries whole seconds, so the fraction is passed around the conversion unchanged.
    return from_tm(os::utc_time(seconds), local.microsecond);
}

std::int64_t to_epoch_micros(const DateTime& t) {
    using namespace std::chrono;
    auto days = sys_days{year{t.year} / month{static_cast<unsigned>(t.month)} /
                         day{static_cast<unsigned>(t.day)}}
                    .time_since_epoch()
                    .count();
    // The LL factors force 64-bit arithmetic. For 1969-12-31 23:59:59.999999 the day count is -1
    // and the sum is -86400000000 + 86399999999 = -1.
    return static_cast<std::int64_t>(days) * MICROS_PER_DAY +
           ((t.hour * 60LL + t.minute) * 60LL + t.second) * MICROS_PER_SECOND + t.microsecond;
}

DateTime from_epoch_micros(std::int64_t micros) {
    using namespace std::chrono;
    // The inverse of to_epoch_micros: -1 gives day -1 and rest 86399999999, which is
    // 23:59:59.999999 on 1969-12-31.
    std::int64_t days = floor_div(micros, MICROS_PER_DAY);
    std::int64_t rest = micros - days * MICROS_PER_DAY;
    year_month_day ymd{sys_days{std::chrono::days{days}}};
    DateTime t;
    t.year = static_cast<int>(ymd.year());
    t.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    t.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    std::int64_t secs = rest / MICROS_PER_SECOND;
    t.microsecond = static_cast<int>(rest % MICROS_PER_SECOND);
    t.hour = static_cast<int>(secs / 3600);
    t.minute = static_cast<int>(secs / 60 % 60);
    t.second = static_cast<int>(secs % 60);
    return t;
}

std::string format_duration(std::int64_t micros) {
    // Only the day count can be negative, as in Python: -1 microsecond becomes "-1 day,
    // 23:59:59.999999".
    std::int64_t days = floor_div(micros, MICROS_PER_DAY);
    std::int64_t rest = micros - days * MICROS_PER_DAY;
    std::int64_t secs = rest / MICROS_PER_SECOND;
    std::int64_t frac = rest % MICROS_PER_SECOND;
    std::string out;
    if (days != 0) {
        out = fmt::format("{} day{}, ", days, (days == 1 || days == -1) ? "" : "s");
    }
    out += fmt::format("{}:{:02d}:{:02d}", secs / 3600, secs / 60 % 60, secs % 60);
    if (frac != 0) {
        out += fmt::format(".{:06d}", frac);
    }
    return out;
}

}  // namespace olb::util
