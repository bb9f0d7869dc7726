/*
 * Checks the test for control characters in API keys, at three levels. The first test feeds raw
 * strings to has_control_character, the second gives key_problem a label, an origin and a key, and
 * the last lets key_problem find the key and its origin in a Config. A key without a problem
 * yields nullopt; a bad one yields the full sentence shown to the user, which names where the key
 * came from but leaves its text out.
 */
#include "config/key_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace olb::config {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Multi-byte UTF-8 must be read as characters, not as single bytes: 'ю' is D1 8E and 'ч' is D1 87,
// whose second bytes lie in 80 to 9F, yet only C2 followed by such a byte is a control. C2 9F and
// C2 A0 pin the upper end of that range. The key with a NUL is built with its length, 3, since a
// bare literal would end at the NUL and leave a clean "k".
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
    const KeyOrigin setting{.setting = "platform.api_key", .variable = {}};
    EXPECT_EQ(key_problem("Platform API key", setting, "clean-key"), std::nullopt);
    const auto message = key_problem("Platform API key", setting, "secret\r\nX-A: 1");
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(*message,
              "The Platform API key (platform.api_key) contains a control character (such as a "
              "line break); set it again with 'olb-runner config'.");
    EXPECT_THAT(*message, Not(HasSubstr("secret")));
}

// A key from the configuration is named by where it came from: its setting,
// or the environment variable that gave it; a backend key is checked as it
// is sent (trimmed), the Platform API key as it stands.
TEST(KeyCheck, AConfiguredKeyIsNamedByWhereItCameFrom) {
    struct Case {
        const char* name;
        const char* variable;  // the key comes from here when set
        std::string backend;
        std::string key;
        std::optional<std::string> message;
    };
    // The shared middle of the messages; what follows depends on the origin, either the config
    // command or the variable to set again.
    const std::string rest = " contains a control character (such as a line break); set ";
    const Case cases[] = {
        {"platform setting", nullptr, "", "pk\r\nX-A: 1",
         "The Platform API key (platform.api_key)" + rest + "it again with 'olb-runner config'."},
        {"platform variable", "OLB_PLATFORM_API_KEY", "", "pk\r\nX-A: 1",
         "The Platform API key (environment variable OLB_PLATFORM_API_KEY)" + rest +
             "OLB_PLATFORM_API_KEY again without it."},
        {"platform key with a final line break", nullptr, "", "pk\n",
         "The Platform API key (platform.api_key)" + rest + "it again with 'olb-runner config'."},
        {"backend setting", nullptr, "openrouter", "sk\x7fk",
         "The OpenRouter API key (backends.openrouter.api_key)" + rest +
             "it again with 'olb-runner config'."},
        {"backend variable", "ANTHROPIC_API_KEY", "anthropic", "sk\nX-A: 1",
         "The Anthropic API key (environment variable ANTHROPIC_API_KEY)" + rest +
             "ANTHROPIC_API_KEY again without it."},
        {"backend key with a final line break is sent trimmed", "OPENAI_API_KEY", "openai",
         "sk-openai\r\n", std::nullopt},
        {"clean key", nullptr, "openai", "sk-openai", std::nullopt},
        {"no key at all", nullptr, "openai", "", std::nullopt},
        {"a backend that takes no key", nullptr, "ollama", "k\n1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config config;
        if (c.variable != nullptr) {
            setenv(c.variable, c.key.c_str(), 1);
            config.apply_environment_keys();
            // The variable is removed before key_problem runs, so the Config itself must remember
            // which variable gave the key. Leaving it set would also carry the key into later
            // cases.
            unsetenv(c.variable);
        } else if (c.backend.empty()) {
            config.platform.api_key = c.key;
        } else if (!c.key.empty()) {
            // An empty key adds no entry, so "no key at all" runs against a Config without that
            // backend.
            config.backends.push_back({c.backend, {c.key, std::nullopt}});
        }
        EXPECT_EQ(key_problem(config, c.backend), c.message);
    }
}

}  // namespace
}  // namespace olb::config
