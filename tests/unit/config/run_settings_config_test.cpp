// The run settings under `defaults`: read leniently, written only when set.
#include <gtest/gtest.h>

#include <fstream>

#include "config/config.h"
#include "config_file_test.h"
#include "util/endpoints.h"
#include "util/files.h"

namespace olb::config {
namespace {

class RunSettingsConfig : public ConfigFileTest {
  protected:
    // A file whose `defaults` holds `member` besides a backend and a key
    // elsewhere that must survive whatever the member holds.
    Config load_with(const std::string& member) {
        write_config(R"({"defaults": {"backend": "ollama", )" + member +
                     R"(}, "platform": {"api_key": "pk-1"}})");
        return Config::load();
    }
};

TEST_F(RunSettingsConfig, ValidValuesAreRead) {
    const Config config =
        load_with(R"("concurrency": 64, "retries": 0, "max_consecutive_errors": 1000)");
    EXPECT_EQ(config.defaults.concurrency, 64);
    EXPECT_EQ(config.defaults.retries, 0);
    EXPECT_EQ(config.defaults.max_consecutive_errors, 1000);
    EXPECT_TRUE(config.ignored.empty());

    const Config lowest =
        load_with(R"("concurrency": 1, "retries": 10, "max_consecutive_errors": 0)");
    EXPECT_EQ(lowest.defaults.concurrency, 1);
    EXPECT_EQ(lowest.defaults.retries, 10);
    EXPECT_EQ(lowest.defaults.max_consecutive_errors, 0);
}

// A value that is no JSON integer in range is ignored, named in one
// message, and the rest of the file loads.
TEST_F(RunSettingsConfig, WrongValuesTakeTheDefaultWithOneMessage) {
    struct Case {
        std::string member;
        std::string message;
    };
    const std::string concurrency =
        "Ignoring defaults.concurrency in config.json: expected a whole number from 1 to 64.";
    const std::string retries =
        "Ignoring defaults.retries in config.json: expected a whole number from 0 to 10.";
    const std::string errors =
        "Ignoring defaults.max_consecutive_errors in config.json: expected a whole number from "
        "0 to 1000.";
    const std::vector<Case> cases = {
        {R"("concurrency": 8.0)", concurrency},
        {R"("concurrency": "8")", concurrency},
        {R"("concurrency": true)", concurrency},
        {R"("concurrency": null)", concurrency},
        {R"("concurrency": 0)", concurrency},
        {R"("concurrency": 65)", concurrency},
        {R"("concurrency": -1)", concurrency},
        {R"("concurrency": 18446744073709551615)", concurrency},
        {R"("concurrency": 1e1)", concurrency},
        // Valid JSON beyond a double's range: a bad value, not a broken file.
        {R"("concurrency": 1e309)", concurrency},
        {R"("concurrency": -1e309)", concurrency},
        {R"("concurrency": [8])", concurrency},
        {R"("retries": 11)", retries},
        {R"("retries": -1)", retries},
        {R"("retries": {})", retries},
        {R"("max_consecutive_errors": 1001)", errors},
        {R"("max_consecutive_errors": 5.5)", errors},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        const Config config = load_with(c.member);
        EXPECT_EQ(config.ignored, std::vector<std::string>{c.message});
        EXPECT_EQ(config.defaults.concurrency, DEFAULT_CONCURRENCY);
        EXPECT_EQ(config.defaults.retries, DEFAULT_RETRIES);
        EXPECT_EQ(config.defaults.max_consecutive_errors, DEFAULT_MAX_CONSECUTIVE_ERRORS);
        EXPECT_EQ(config.defaults.backend, "ollama");
        EXPECT_EQ(config.platform.api_key, "pk-1");
    }

    // Each wrong value gets its own line; a good one beside them is kept.
    const Config mixed =
        load_with(R"("max_consecutive_errors": "x", "concurrency": 4, "retries": 99)");
    EXPECT_EQ(mixed.defaults.concurrency, 4);
    EXPECT_EQ(mixed.ignored, (std::vector<std::string>{retries, errors}));
}

TEST_F(RunSettingsConfig, SavedAfterTheJudgeModelOnlyWhenNotDefault) {
    write_config(R"({"platform": {"api_key": "pk-1"}})");
    Config config = Config::load();
    config.save();
    const std::string untouched = *util::read_file(config_file());
    EXPECT_EQ(untouched.find("concurrency"), std::string::npos);
    EXPECT_EQ(untouched.find("retries"), std::string::npos);

    // Set to their defaults explicitly: still written byte for byte as before.
    write_config(R"({"defaults": {"concurrency": 1, "retries": 0, "max_consecutive_errors": 5},
                     "platform": {"api_key": "pk-1"}})");
    Config::load().save();
    EXPECT_EQ(*util::read_file(config_file()), untouched);

    config.defaults.max_consecutive_errors = 0;
    config.defaults.concurrency = 8;
    config.defaults.retries = 2;
    config.save();
    EXPECT_EQ(*util::read_file(config_file()),
              "{\n"
              "  \"backends\": {},\n"
              "  \"defaults\": {\n"
              "    \"backend\": \"openrouter\",\n"
              "    \"judge_backend\": null,\n"
              "    \"judge_model\": \"openai/gpt-oss-20b\",\n"
              "    \"concurrency\": 8,\n"
              "    \"retries\": 2,\n"
              "    \"max_consecutive_errors\": 0\n"
              "  },\n"
              "  \"platform\": {\n"
              "    \"url\": \"" +
                  std::string(util::PLATFORM_API_URL) +
                  "\",\n"
                  "    \"api_key\": \"pk-1\"\n"
                  "  }\n"
                  "}");
    const Config again = Config::load();
    EXPECT_EQ(again.defaults.concurrency, 8);
    EXPECT_EQ(again.defaults.retries, 2);
    EXPECT_EQ(again.defaults.max_consecutive_errors, 0);

    // Only the one that differs is written.
    config.defaults.concurrency = 1;
    config.defaults.max_consecutive_errors = 5;
    config.save();
    const std::string text = *util::read_file(config_file());
    EXPECT_NE(text.find("\"judge_model\": \"openai/gpt-oss-20b\",\n    \"retries\": 2\n  }"),
              std::string::npos)
        << text;
}

// An ignored value is not written back: the next save drops it.
TEST_F(RunSettingsConfig, AnIgnoredValueIsDroppedAtTheNextSave) {
    Config config = load_with(R"("concurrency": "8")");
    config.save();
    EXPECT_EQ(util::read_file(config_file())->find("concurrency"), std::string::npos);
    EXPECT_EQ(Config::load().platform.api_key, "pk-1");
}

}  // namespace
}  // namespace olb::config
