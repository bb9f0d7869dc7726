// The list of POSIX-only end-to-end tests names tests that exist, each once,
// and says why; a renamed test would otherwise run, and fail, under Wine.
#include "posix_only.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace olb::e2e {
namespace {

TEST(PosixOnlyList, NamesTestsThatExistEachOnceWithAReason) {
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    std::set<std::string> suites;
    std::set<std::string> tests;
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
        suites.insert(suite.name());
        for (int j = 0; j < suite.total_test_count(); ++j) {
            tests.insert(std::string(suite.name()) + "." + suite.GetTestInfo(j)->name());
        }
    }
    std::set<std::string> seen;
    for (const PosixOnlyTest& entry : posix_only_tests()) {
        const std::string name = entry.test;
        SCOPED_TRACE(name);
        EXPECT_TRUE(seen.insert(name).second) << "listed twice";
        if (name.ends_with(".*")) {
            EXPECT_EQ(suites.count(name.substr(0, name.size() - 2)), 1u) << "no such suite";
        } else {
            EXPECT_EQ(tests.count(name), 1u) << "no such test";
        }
        EXPECT_NE(std::string(entry.reason), "");
        if (entry.windows_counterpart != nullptr) {
            EXPECT_EQ(tests.count(entry.windows_counterpart), 1u) << "no such counterpart";
        }
    }
}

}  // namespace
}  // namespace olb::e2e
