/*
 * Holds tables of inputs and expected results for the helpers of the update check: version parsing
 * and comparison, size texts and platform keys. The comparison table builds on the parsing rules,
 * above all on bad versions turning into 0.0.0. The last test asks for the key of the machine it
 * runs on.
 */
#include "update/version_number.h"

#include <gtest/gtest.h>

#include "update/format_size.h"
#include "update/platform_key.h"

namespace olb::update {
namespace {

using Sequence = std::vector<std::uint64_t>;

// The result has as many numbers as the text: "1.2" gives two and is not padded with a zero. One
// bad part spoils the whole version, so "1.x" does not keep its 1.
TEST(VersionNumberTest, ParsesIntoIntegers) {
    const struct {
        const char* text;
        Sequence expected;
    } cases[] = {
        {"0.1.5", {0, 1, 5}},
        {"1.2", {1, 2}},
        {"10.0.300", {10, 0, 300}},
        {"0.2.0-beta", {0, 2, 0}},    // a pre-release suffix is dropped
        {"0.2.0-rc.1-x", {0, 2, 0}},  // from the first "-" on
        {"v0.2.0", {0, 0, 0}},        // not an integer: the whole version is 0.0.0
        {"1..2", {0, 0, 0}},
        {"1.2.", {0, 0, 0}},
        {"", {0, 0, 0}},
        {"-beta", {0, 0, 0}},
        {"1.x", {0, 0, 0}},
        {" 1.2", {0, 0, 0}},
        {"1.+2", {0, 0, 0}},
        {"99999999999999999999999.1", {0, 0, 0}},  // beyond 64 bits
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_version(c.text), c.expected) << c.text;
    }
}

TEST(VersionNumberTest, ComparesFromTheLeftWithTheShorterPrefixOlder) {
    const struct {
        const char* remote;
        const char* local;
        bool newer;
    } cases[] = {
        {"0.2.0", "0.1.5", true},         {"0.1.10", "0.1.9", true},  // numbers, not text
        {"0.1.5", "0.1.5", false},        {"0.1.4", "0.1.5", false},  {"0.2.0-beta", "0.1.5", true},
        {"0.1.5-hotfix", "0.1.5", false}, {"v0.2.0", "0.1.5", false}, {"1.2.0", "1.2", true},
        {"1.2", "1.2.0", false},          {"1.0.0", "garbage", true},  // a local non-version counts
                                                                       // as 0.0.0
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_newer_version(c.remote, c.local), c.newer) << c.remote << " vs " << c.local;
    }
}

// The unit is chosen from the exact size before rounding: 1048575 is below 1048576, so it is
// divided by 1024 and 1023.999 prints as "1024.0 KB".
TEST(FormatSizeTest, BytesKilobytesAndMegabytes) {
    const struct {
        std::uint64_t size;
        const char* text;
    } cases[] = {
        {0, "0 B"},          {512, "512 B"},         {1023, "1023 B"}, {1024, "1.0 KB"},
        {1536, "1.5 KB"},    {1048575, "1024.0 KB"},  // rounds up, but stays in KB
        {1048576, "1.0 MB"}, {50646630, "48.3 MB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_size(c.size), c.text) << c.size;
    }
}

// The case of the system name does not matter. On Linux an unlisted machine such as "armv7l" falls
// back to x64, and both Windows rows give x64, while an unknown system keeps its own machine name.
TEST(PlatformKeyTest, FromSystemAndMachineNames) {
    const struct {
        const char* system;
        const char* machine;
        const char* key;
    } cases[] = {
        {"Darwin", "arm64", "macos-arm64"},  {"darwin", "x86_64", "macos-x64"},
        {"Linux", "aarch64", "linux-arm64"}, {"Linux", "x86_64", "linux-x64"},
        {"linux", "armv7l", "linux-x64"},    {"Windows", "AMD64", "windows-x64"},
        {"Windows", "ARM64", "windows-x64"}, {"FreeBSD", "amd64", "freebsd-amd64"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform_key_for(c.system, c.machine), c.key) << c.system << " " << c.machine;
    }
}

TEST(PlatformKeyTest, TheRunningSystemHasAKnownKey) {
#if defined(__linux__) && defined(__x86_64__)
    EXPECT_EQ(get_platform_key(), "linux-x64");
#elif defined(__linux__) && defined(__aarch64__)
    EXPECT_EQ(get_platform_key(), "linux-arm64");
#else
    // Other platforms have no fixed expectation here, only that some key comes back.
    EXPECT_FALSE(get_platform_key().empty());
#endif
}

}  // namespace
}  // namespace olb::update
