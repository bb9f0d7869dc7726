#include "config/key_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace olb::config {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(KeyCheck, ControlCharactersAnywhereInTheKeyAreFound) {
    struct Case {
        std::string key;
        bool has_control;
    };
    const Case cases[] = {
        {"sk-or-v1-abc123", false},
        {"", false},
        {"key with spaces", false},
        {"ключ-é", false},  // non-ASCII letters are no control characters
        {"k\r\nX-Injected: 1", true},
        {"k\n", true},
        {"\tk", true},
        {std::string("k\0k", 3), true},
        {"k\x7f", true},
        {"k\x1b[2J", true},
        {"k\xc2\x85", true},  // U+0085, next line
        {"k\xc2\x9f", true},
        {"k\xc2\xa0", false},  // U+00A0 is a space, not a control
    };
    for (const auto& c : cases) {
        EXPECT_EQ(has_control_character(c.key), c.has_control) << c.key;
    }
}

TEST(KeyCheck, MessageNamesTheSettingAndNeverTheKey) {
    EXPECT_EQ(key_problem("Platform API key", "platform.api_key", "clean-key"), std::nullopt);
    const auto message = key_problem("Platform API key", "platform.api_key", "secret\r\nX-A: 1");
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(*message,
              "The Platform API key (platform.api_key) contains a control character (such as a "
              "line break); set it again with 'olb-runner config'.");
    EXPECT_THAT(*message, Not(HasSubstr("secret")));
}

}  // namespace
}  // namespace olb::config
