/*
 * Checks that long text is cut after a number of code points and ends with a count of what was
 * dropped.
 */
#include "util/cap_text.h"

#include <gtest/gtest.h>

namespace olb::util {
namespace {

// The limit covers only the kept text; the marker comes on top. "é😀éxyz" has 6 code points, so a
// limit of 2 leaves 4 to report.
TEST(CapText, KeepsShortTextAndCutsLongTextAtACodePoint) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::string capped;
    };
    const Case cases[] = {
        {"", 3, ""},
        {"abc", 3, "abc"},
        {"abcd", 3, "abc … (1 more characters)"},
        // Code points, not bytes: "é" and "😀" count as one each.
        {"éé😀", 3, "éé😀"},
        {"é😀éxyz", 2, "é😀 … (4 more characters)"},
        {"abc", 0, " … (3 more characters)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cap_text(c.text, c.limit), c.capped) << c.text;
    }
}

TEST(CapText, AHugeTextKeepsItsFirstTwoThousandCodePoints) {
    const std::string huge = std::string(2000, 'a') + std::string(5'000'000, 'b');
    EXPECT_EQ(cap_text(huge, 2000), std::string(2000, 'a') + " … (5000000 more characters)");
}

}  // namespace
}  // namespace olb::util
