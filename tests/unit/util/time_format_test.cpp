/*
 * Fixes the exact text of timestamps and durations, and checks that parsing and epoch conversion
 * lead back to the same fields. Most cases use constant times; the conversion from local time sets
 * its own zone, so the machine's setting does not decide the result.
 */
#include "util/time_format.h"

#include <gtest/gtest.h>

#include "support/scoped_time_zone.h"

namespace olb::util {
namespace {

TEST(TimeFormat, StoredAndIsoForms) {
    DateTime t{2025, 3, 14, 9, 26, 53, 589793};
    EXPECT_EQ(format_stored(t), "2025-03-14 09:26:53.589793");
    EXPECT_EQ(format_iso(t), "2025-03-14T09:26:53.589793");
    DateTime whole{2025, 3, 14, 9, 26, 53, 0};
    EXPECT_EQ(format_stored(whole), "2025-03-14 09:26:53.000000");
    EXPECT_EQ(format_iso(whole), "2025-03-14T09:26:53");
    EXPECT_EQ(format_utc_z(whole), "2025-03-14T09:26:53Z");
    // The current time varies, so just its width is checked: 19 characters to the seconds, a dot
    // and six digits.
    EXPECT_EQ(format_stored(now_local()).size(), 26u);
}

TEST(TimeFormat, ParseAcceptsStoredAndIsoForms) {
    EXPECT_EQ(parse_datetime("2025-03-14 09:26:53.589793"),
              (DateTime{2025, 3, 14, 9, 26, 53, 589793}));
    // The fraction is scaled, not read as a count: ".5" means 500000 microseconds.
    EXPECT_EQ(parse_datetime("2025-03-14T09:26:53.5"), (DateTime{2025, 3, 14, 9, 26, 53, 500000}));
    EXPECT_EQ(parse_datetime("2025-03-14T09:26"), (DateTime{2025, 3, 14, 9, 26, 0, 0}));
    EXPECT_EQ(parse_datetime("2025-03-14"), (DateTime{2025, 3, 14, 0, 0, 0, 0}));
    for (const char* bad :
         {"", "yesterday", "2025-13-01", "2025-03-14X09:26", "2025-03-14 09:26:53.1234567"}) {
        EXPECT_FALSE(parse_datetime(bad).has_value()) << bad;
    }
}

TEST(TimeFormat, Durations) {
    struct Case {
        std::int64_t micros;
        const char* text;
    };
    // Hours are not padded, and days split off at 24 hours: 26:03:04.5 becomes "1 day,
    // 2:03:04.500000". The fraction is left out when it is zero.
    const Case cases[] = {
        {247'318'220, "0:04:07.318220"},
        {((26LL * 60 + 3) * 60 + 4) * 1'000'000 + 500'000, "1 day, 2:03:04.500000"},
        {2 * 86'400'000'000LL, "2 days, 0:00:00"},
        {0, "0:00:00"},
        {3'600'000'000LL, "1:00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_duration(c.micros), c.text);
    }
}

TEST(TimeFormat, EpochRoundTripAndLocalToUtc) {
    // The last microsecond of a leap day, where an error in the day count or the fraction would
    // spill into March.
    DateTime t{2024, 2, 29, 23, 59, 59, 999999};
    EXPECT_EQ(from_epoch_micros(to_epoch_micros(t)), t);
    // POSIX zone strings count hours west of Greenwich, so the minus sign means east.
    const support::ScopedTimeZone zone("EET-2");  // UTC+2, no daylight saving
    EXPECT_EQ(local_to_utc(DateTime{2025, 6, 1, 14, 0, 0, 250}),
              (DateTime{2025, 6, 1, 12, 0, 0, 250}));
}

}  // namespace
}  // namespace olb::util
