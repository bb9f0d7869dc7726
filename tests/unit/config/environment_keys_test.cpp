// Keys taken from the environment when the configuration holds none: used,
// reported, and never written to the file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "config/backend_catalogue.h"
#include "config/config.h"
#include "support/temporary_home.h"

namespace olb::config {
namespace {

// Environment variables belong to the whole process, so a key set by one test would be picked up
// by the loads of the next. The fixture therefore clears them after each test, and the fresh home
// does the same for the file.
class EnvironmentKeys : public ::testing::Test {
  protected:
    void TearDown() override {
        unsetenv("OLB_PLATFORM_API_KEY");
        for (const BackendInfo& backend : BACKENDS) {
            // Local backends have an empty variable name, which unsetenv() rejects.
            if (!backend.key_variable.empty()) {
                unsetenv(std::string(backend.key_variable).c_str());
            }
        }
    }
    std::filesystem::path config_file() const {
        return home_.path() / ".olb-runner" / "config.json";
    }
    void write_config(const std::string& text) {
        std::filesystem::create_directories(config_file().parent_path());
        // The temporary stream is destroyed at the end of the statement, so the text is flushed
        // and the file closed before a load reads it.
        std::ofstream(config_file()) << text;
    }
    // Returns the raw text, so tests can search what was saved without going through
    // Config::load(), which would add the environment's keys again. A file that cannot be opened
    // reads as empty.
    std::string file_text() const {
        std::ifstream in(config_file());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    support::TemporaryHome home_;
};

TEST_F(EnvironmentKeys, FillOnlyTheKeysTheFileLacks) {
    // Covers three states of a key in the file: present, blank and null. The last two count as
    // lacking and are filled from the environment.
    write_config(R"({"backends": {"openai": {"api_key": "file-openai", "base_url": null},
                                  "anthropic": {"api_key": "  ", "base_url": null}},
                     "platform": {"api_key": null}})");
    setenv("OLB_PLATFORM_API_KEY", "env-platform", 1);
    setenv("OPENAI_API_KEY", "env-openai", 1);
    setenv("ANTHROPIC_API_KEY", "env-anthropic", 1);
    setenv("OPENROUTER_API_KEY", "   ", 1);  // blank: not a key

    const Config config = Config::load();
    EXPECT_EQ(config.platform.api_key, "env-platform");
    EXPECT_EQ(config.get_backend_config("openai").api_key, "file-openai");  // the file wins
    EXPECT_EQ(config.get_backend_config("anthropic").api_key, "env-anthropic");
    EXPECT_FALSE(config.get_backend_config("openrouter").api_key);

    // The empty name stands for the platform. A variable is named only if its value is in use, so
    // openai gives none although OPENAI_API_KEY is set.
    EXPECT_EQ(config.key_variable(""), "OLB_PLATFORM_API_KEY");
    EXPECT_EQ(config.key_variable("anthropic"), "ANTHROPIC_API_KEY");
    EXPECT_EQ(config.key_variable("openai"), std::nullopt);
    const auto keys = config.environment_keys();
    // Two, not four: the openai variable lost to the file and the openrouter one is blank.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].service, "Platform API");
    EXPECT_EQ(keys[1].service, "Anthropic");
    EXPECT_EQ(keys[1].variable, "ANTHROPIC_API_KEY");
}

TEST_F(EnvironmentKeys, AreNeverWrittenToTheFile) {
    write_config(R"({"backends": {"openai": {"api_key": null, "base_url": null}}})");
    setenv("OLB_PLATFORM_API_KEY", "env-platform", 1);
    setenv("OPENAI_API_KEY", "env-openai", 1);
    setenv("ANTHROPIC_API_KEY", "env-anthropic", 1);

    Config config = Config::load();
    config.defaults.judge_model = "changed";
    config.save();
    const std::string saved = file_text();
    // The three values set above all begin with "env-", so one search covers them.
    EXPECT_EQ(saved.find("env-"), std::string::npos) << saved;
    // The entry the file had stays; the one added for the key goes again.
    EXPECT_NE(saved.find("\"openai\""), std::string::npos);
    EXPECT_EQ(saved.find("\"anthropic\""), std::string::npos);
    EXPECT_NE(saved.find("\"changed\""), std::string::npos);

    // A key the user types replaces the environment's and is saved.
    config = Config::load();
    // The setter saves at once. ANTHROPIC_API_KEY is still set during the load below, so the
    // missing variable name there shows that the typed key in the file takes precedence.
    config.set_backend_config("anthropic", {"typed-key", std::nullopt});
    EXPECT_NE(file_text().find("typed-key"), std::string::npos);
    EXPECT_EQ(Config::load().key_variable("anthropic"), std::nullopt);
}

// Each cloud backend of the catalogue takes its key from its own variable,
// in table order after the platform's; a local backend takes none.
TEST_F(EnvironmentKeys, EveryCloudBackendReadsItsOwnVariable) {
    std::vector<std::string> expected_services = {"Platform API"};
    setenv("OLB_PLATFORM_API_KEY", "env-platform", 1);
    for (const BackendInfo& backend : BACKENDS) {
        EXPECT_EQ(backend.key_variable.empty(), backend.local) << backend.name;
        if (!backend.local) {
            // Every variable gets a value built from its backend's name, such as "env-openai", so
            // a key read from another backend's variable would show up as a mismatch.
            setenv(std::string(backend.key_variable).c_str(),
                   ("env-" + std::string(backend.name)).c_str(), 1);
            expected_services.emplace_back(backend.display_name);
        }
    }
    // No config.json exists in this test, so the keys found below can come only from the
    // environment.
    const Config config = Config::load();
    for (const BackendInfo& backend : BACKENDS) {
        const std::string name(backend.name);
        SCOPED_TRACE(name);
        if (backend.local) {
            EXPECT_FALSE(config.get_backend_config(name).api_key);
            EXPECT_EQ(config.key_variable(name), std::nullopt);
        } else {
            EXPECT_EQ(config.get_backend_config(name).api_key, "env-" + name);
            EXPECT_EQ(config.key_variable(name), std::string(backend.key_variable));
        }
    }
    std::vector<std::string> services;
    for (const EnvironmentKey& key : config.environment_keys()) {
        services.push_back(key.service);
    }
    // Comparing whole vectors checks the order and the number of services together, so a local
    // backend reported by mistake would fail here too.
    EXPECT_EQ(services, expected_services);
}

}  // namespace
}  // namespace olb::config
