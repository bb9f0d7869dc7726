// The checks before a run: judge choice, API keys, backend names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <iostream>

#include "run/backend_keys.h"
#include "run/judge_choice.h"
#include "run/run_settings.h"
#include "run_env.h"
#include "util/standard_output.h"

namespace olb::run::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Each pair becomes one backend entry in the given order. A nullopt key gives an entry without a
// key, and an empty list a configuration without backends.
config::Config with_keys(std::vector<std::pair<std::string, std::optional<std::string>>> keys) {
    config::Config config;
    for (auto& [name, key] : keys) {
        config.backends.push_back({name, {key, std::nullopt}});
    }
    return config;
}

// For lmstudio and ollama the choice looks for an openrouter key, then an openai key, and falls
// back on the model backend with the warning set. The other names come back as their own judge
// without a warning, even when an openrouter key is stored, as in the openai row.
TEST(JudgeChoice, AutomaticBackendFollowsTheModelBackendAndStoredKeys) {
    struct Case {
        std::string model_backend;
        std::vector<std::pair<std::string, std::optional<std::string>>> keys;
        std::string judge;
        bool warning;
    };
    // The first row stores both keys, so it fixes that openrouter comes before openai. The third
    // skips the empty openrouter key and lands on openai. The foo row shows that the choice does
    // not check names.
    const std::vector<Case> cases = {
        {"lmstudio", {{"openrouter", "k"}, {"openai", "k"}}, "openrouter", false},
        {"ollama", {{"openai", "k"}}, "openai", false},
        {"ollama", {{"openrouter", ""}, {"openai", "k"}}, "openai", false},
        {"lmstudio", {{"openrouter", "   "}}, "openrouter", false},  // blanks count as stored
        {"lmstudio", {{"anthropic", "k"}}, "lmstudio", true},        // never chosen
        {"ollama", {}, "ollama", true},
        {"openai", {{"openrouter", "k"}}, "openai", false},
        {"anthropic", {}, "anthropic", false},
        {"foo", {}, "foo", false},
    };
    for (const auto& c : cases) {
        auto chosen = choose_judge_backend(c.model_backend, with_keys(c.keys));
        EXPECT_EQ(chosen.backend, c.judge) << c.model_backend;
        EXPECT_EQ(chosen.local_judge_warning, c.warning) << c.model_backend;
    }
}

// An option beats the configured default, and an empty string counts as not given at both levels.
// With configured-judge as the default, the options nullopt and "" give configured-judge, and
// "given" gives given.
TEST(RunSettings, OptionsThenDefaults) {
    config::Config config;
    config.defaults.judge_model = "configured-judge";
    // The parameter field is a pointer to a member of RunRequest, so one helper can set whichever
    // option is under test on a fresh request. The configuration is captured by reference; the
    // later assignments to config.defaults therefore reach the next call.
    auto resolve = [&](auto field, std::optional<std::string> option) {
        RunRequest r;
        r.*field = std::move(option);
        return resolve_run_settings(r, config);
    };
    auto judge_model = [&](std::optional<std::string> option) {
        return resolve(&RunRequest::judge_model, option).judge_model;
    };
    auto judge_backend = [&](std::optional<std::string> option) {
        return resolve(&RunRequest::judge_backend, option).judge_backend;
    };
    EXPECT_EQ(judge_model(std::nullopt), "configured-judge");
    EXPECT_EQ(judge_model(""), "configured-judge");
    EXPECT_EQ(judge_model("given"), "given");

    EXPECT_EQ(judge_backend(std::nullopt), std::nullopt);
    EXPECT_EQ(judge_backend(""), std::nullopt);
    config.defaults.judge_backend = "ollama";
    EXPECT_EQ(judge_backend(std::nullopt), "ollama");
    EXPECT_EQ(judge_backend("openai"), "openai");
    config.defaults.judge_backend = "";
    EXPECT_EQ(judge_backend(std::nullopt), std::nullopt);

    config.defaults.backend = "ollama";
    EXPECT_EQ(resolve(&RunRequest::backend, "").backend, "ollama");
    EXPECT_EQ(resolve(&RunRequest::backend, "openai").backend, "openai");
    EXPECT_EQ(resolve(&RunRequest::output_path, "").output_path, std::nullopt);
    EXPECT_EQ(resolve(&RunRequest::benchmark_version, "").benchmark_version, std::nullopt);
}

// The first letter goes to upper case and the rest to lower case, so OPENAI becomes Openai. An
// empty name has no first letter and comes back empty.
TEST(BackendKeys, CapitalizedNames) {
    EXPECT_EQ(capitalized_backend_name("openrouter"), "Openrouter");
    EXPECT_EQ(capitalized_backend_name("OPENAI"), "Openai");
    EXPECT_EQ(capitalized_backend_name(""), "");
}

// A missing key is reported twice: the console gets the block with the ways to configure it, and
// the exception carries one short line. KeyRole::Judge adds the words about the judge backend to
// both; KeyRole::Model leaves them out.
TEST(BackendKeys, KeyBlockForAMissingCloudKey) {
    std::ostringstream out;
    term::Console console(out, false);
    // A key of only white space counts as missing here, unlike in choose_judge_backend, which
    // takes it as stored.
    auto config = with_keys({{"openai", " \t"}});
    try {
        require_backend_key(console, config, "openai", KeyRole::Judge);
        FAIL() << "expected an error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Openai API key is required for judge backend");
    }
    EXPECT_EQ(out.str(),
              "Error: Openai API key is not configured for judge backend.\n\n"
              "Please configure it using one of these methods:\n"
              "  • Run: olb-runner config\n"
              "  • Run: olb-runner menu → Configure Backend\n\n");
    // Keys that exist and backends that need none pass silently.
    out.str("");
    require_backend_key(console, with_keys({{"anthropic", "k"}}), "anthropic", KeyRole::Model);
    require_backend_key(console, config::Config{}, "ollama", KeyRole::Model);
    // The key check passes names it does not know; a run with foo fails with "Unknown backend"
    // instead.
    require_backend_key(console, config::Config{}, "foo", KeyRole::Model);
    EXPECT_EQ(out.str(), "");
}

using RunSetup = RunEnv;

// The key check comes before the questions are fetched and before the run row is written, so a
// refused run leaves nothing to resume.
TEST_F(RunSetup, ModelCloudBackendWithoutKeyStopsBeforeAnyRequest) {
    auto o = options();
    o.backend = "anthropic";
    try {
        run(o);
        FAIL() << "expected an error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Anthropic API key is required");
    }
    EXPECT_THAT(printed(), HasSubstr("Error: Anthropic API key is not configured.\n"));
    EXPECT_EQ(platform_.request_count(), 0u);
    EXPECT_TRUE(db().list_runs().empty());
}

TEST_F(RunSetup, AutomaticJudgeWithBlankOpenRouterKeyStopsWithTheJudgeKeyBlock) {
    // The judge backend must be unset for the automatic choice to run. The three blanks count as a
    // stored key, so openrouter is chosen, and then require_backend_key finds the same key missing
    // and stops the run.
    config_.defaults.judge_backend.reset();
    config_.backends.push_back({"openrouter", {"   ", std::nullopt}});
    try {
        run(options());
        FAIL() << "expected an error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Openrouter API key is required for judge backend");
    }
    EXPECT_THAT(printed(), HasSubstr("Error: Openrouter API key is not configured for judge "
                                     "backend.\n"));
    EXPECT_THAT(printed(), Not(HasSubstr("Warning: Using local model")));
    EXPECT_EQ(platform_.request_count(), 0u);
}

// A key that cannot go into its header line stops the run before any
// request; the message names where the key came from, so the user mends the
// right one.
TEST_F(RunSetup, AKeyWithALineBreakIsRefusedWhereItCameFrom) {
    struct Case {
        const char* name;
        const char* variable;  // set to `key` when not null
        std::function<void(config::Config&, RunRequest&)> change;
        std::string message;
    };
    const std::string rest = " contains a control character (such as a line break); set ";
    const Case cases[] = {
        {"platform key from the environment", "OLB_PLATFORM_API_KEY",
         [](config::Config& c, RunRequest&) { c.platform.api_key.reset(); },
         "The Platform API key (environment variable OLB_PLATFORM_API_KEY)" + rest +
             "OLB_PLATFORM_API_KEY again without it."},
        {"model key from the environment", "OPENAI_API_KEY",
         [](config::Config&, RunRequest& r) { r.backend = "openai"; },
         "The OpenAI API key (environment variable OPENAI_API_KEY)" + rest +
             "OPENAI_API_KEY again without it."},
        {"judge key from the file", nullptr,
         [](config::Config& c, RunRequest& r) {
             // In an HTTP header a line break ends the field, so what follows it would be read as
             // a second header.
             c.backends.push_back({"anthropic", {"sk\r\nX-Injected: 1", std::nullopt}});
             r.judge_backend = "anthropic";
         },
         "The Anthropic API key (backends.anthropic.api_key)" + rest +
             "it again with 'olb-runner config'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config::Config config = config_;
        RunRequest asked = request();
        c.change(config, asked);
        if (c.variable != nullptr) {
            // The variable needs to exist only while apply_environment_keys reads it. Unsetting it
            // right after keeps it from the later cases and tests in this process.
            setenv(c.variable, "sk\r\nX-Injected: 1", 1);
            config.apply_environment_keys();
            unsetenv(c.variable);
        }
        try {
            run(resolve_run_settings(asked, config));
            ADD_FAILURE() << "no error";
        } catch (const std::exception& error) {
            EXPECT_EQ(error.what(), c.message);
        }
        EXPECT_EQ(platform_.request_count(), 0u);
        EXPECT_TRUE(calls().empty());
    }
}

// No model is asked while standard output cannot be written.
TEST_F(RunSetup, StandardOutputThatFailedStopsTheRunBeforeTheFirstCall) {
    set_document(question_set(ordered_json::array({question(1, 1, "Q")})));
    // The destructor clears the state when the test body ends, also on an early exit; otherwise
    // std::cout would stay failed for the tests that follow.
    struct BrokenStandardOutput {
        BrokenStandardOutput() { std::cout.setstate(std::ios::badbit); }
        ~BrokenStandardOutput() { std::cout.clear(); }
    } broken;
    EXPECT_THROW(run(options()), util::StandardOutputError);
    EXPECT_TRUE(calls().empty());
}

// With no judge backend configured and no key that the automatic choice could use, the judge falls
// back on the model backend, lmstudio. The run row holds that resolved name, not the unset option.
TEST_F(RunSetup, LocalJudgeWarningAndTheRunRowRecordsTheChoice) {
    config_.defaults.judge_backend.reset();
    set_document(question_set(ordered_json::array({question(1, 1, "Q")})));
    const std::string out = run(options());
    EXPECT_THAT(out, HasSubstr("Warning: Using local model for judging. Results may be less "
                               "reliable.\nFetching questions"));
    EXPECT_EQ(db().list_runs()[0].judge_backend, "lmstudio");
}

TEST_F(RunSetup, UnknownBackendFailsWithTheFactoryError) {
    auto o = options();
    o.backend = "foo";
    try {
        run(o);
        FAIL() << "expected an error";
    } catch (const std::invalid_argument& error) {
        EXPECT_EQ(std::string(error.what()), "Unknown backend: foo");
    }
    o = options();
    // Backend names are matched by exact case, so Ollama is as unknown as foo. The options are
    // taken afresh first, so that only the judge name is wrong.
    o.judge_backend = "Ollama";
    EXPECT_THROW(run(o), std::invalid_argument);
    EXPECT_EQ(platform_.request_count(), 0u);
}

TEST_F(RunSetup, JudgeOptionsOverrideTheConfiguration) {
    config_.backends.push_back({"ollama", {std::nullopt, chat_.base_url()}});
    set_document(question_set(ordered_json::array({question(1, 1, "Q")})));
    // An empty judge model counts as not given: the configured one.
    RunRequest asked = request();
    asked.judge_model = "";
    asked.judge_backend = "ollama";
    run(settings(asked));
    auto r = db().list_runs()[0];
    EXPECT_EQ(r.judge_backend, "ollama");
    EXPECT_EQ(r.judge_model, JUDGE_MODEL);
    // The ollama judge went to /api/chat on the same fake.
    bool ollama_seen = false;
    for (const auto& request : chat_.requests()) {
        ollama_seen = ollama_seen || request.path == "/api/chat";
    }
    EXPECT_TRUE(ollama_seen);
}

}  // namespace
}  // namespace olb::run::testing
