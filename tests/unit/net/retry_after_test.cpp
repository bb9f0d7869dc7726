// How long a server asks a client to wait: retry-after-ms, Retry-After in
// seconds or as an HTTP date, and what is ignored.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "net/retry_after.h"

namespace olb::net {
namespace {

using std::chrono::milliseconds;

struct RetryAfterCase {
    const char* name;
    Headers headers;
    std::optional<milliseconds> expected;
};

TEST(RetryAfter, ReadsTheWaitTheServerAskedFor) {
    // "Sun, 06 Nov 1994 08:49:37 GMT" is the clock of these cases.
    const auto now = std::chrono::system_clock::from_time_t(784111777);
    const RetryAfterCase cases[] = {
        {"none", {}, std::nullopt},
        {"seconds", {{"Retry-After", "3"}}, milliseconds(3000)},
        {"header name in any case", {{"retry-after", " 2 "}}, milliseconds(2000)},
        {"milliseconds first",
         {{"Retry-After", "3"}, {"retry-after-ms", "250"}},
         milliseconds(250)},
        {"milliseconds with a fraction", {{"retry-after-ms", "12.7"}}, milliseconds(12)},
        {"date ahead", {{"Retry-After", "Sun, 06 Nov 1994 08:49:47 GMT"}}, milliseconds(10000)},
        {"date in the past", {{"Retry-After", "Sun, 06 Nov 1994 08:00:00 GMT"}}, milliseconds(0)},
        {"negative", {{"Retry-After", "-5"}}, milliseconds(0)},
        {"huge stays finite",
         {{"Retry-After", "100000000000000000000"}},
         milliseconds(24LL * 3600 * 1000)},
        {"garbage", {{"Retry-After", "soon"}}, std::nullopt},
        {"bad milliseconds fall back",
         {{"retry-after-ms", "x"}, {"Retry-After", "1"}},
         milliseconds(1000)},
        {"empty", {{"Retry-After", ""}}, std::nullopt},
    };
    for (const RetryAfterCase& c : cases) {
        Response response;
        response.status = 429;
        response.headers = c.headers;
        EXPECT_EQ(retry_after(response, now), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace olb::net
