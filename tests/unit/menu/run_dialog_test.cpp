// The run dialogue against a fake platform and a fake LM Studio server.
#include "menu/run_dialog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "menu/screens.h"
#include "run_dialog_env.h"
#include "store/results_db.h"
#include "util/endpoints.h"

namespace olb::menu::testing {
namespace {

using nlohmann::ordered_json;
using ::testing::HasSubstr;
using ::testing::Not;

// Drives the run dialogue with scripted input and checks three things afterwards: the printed
// text, the runs in the results database and the requests the fake servers received. An answers()
// string normally holds one line per prompt, in the order asked, so adding or moving a prompt in
// the dialogue shifts the meaning of every later line. run_test_menu gets only io_, so a change to
// config_ has to be saved before the dialogue can see it. The last tests skip the dialogue and
// call fetch_versions_sync with a configuration built in memory.
constexpr const char* DRAFT_VERSION = "1.1.0-draft";

class RunDialog : public RunDialogEnv {
  protected:
    // The base class must run first: it registers version 0.9.0 and saves the configuration. The
    // draft set added here makes the third row of the version list runnable. Listing that row does
    // not depend on it, as FetchVersions below gets three entries without registering any set.
    void SetUp() override {
        RunDialogEnv::SetUp();
        ordered_json draft = fakes::FakePlatformOptions::sample().questions;
        // Must equal the draft's version in the fake platform's list, because the run downloads
        // its questions by the version of the chosen row.
        draft["version"] = {{"semantic_version", DRAFT_VERSION}};
        draft["is_draft"] = true;
        platform_.routes().add_question_set(DRAFT_VERSION, draft);
    }

    // The questions requests the platform saw.
    std::vector<fakes::RecordedRequest> question_requests() {
        std::vector<fakes::RecordedRequest> found;
        for (auto& request : platform_.requests()) {
            // Requests for the version list go to another path and are left out, so the count
            // tells how often questions were downloaded.
            if (request.path == "/api/runner/questions") {
                found.push_back(request);
            }
        }
        return found;
    }
};

TEST_F(RunDialog, RunsTheBenchmarkInProcessAndStoresTheRun) {
    // Model, no specific version, Enter to start (default yes), Enter at the closing pause.
    answers("my-model\nn\n\n\n");
    EXPECT_EQ(run_test_menu(io_), MenuAction::BACK);

    const auto stored = runs();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].model, "my-model");
    EXPECT_EQ(stored[0].backend, "lmstudio");
    // No version was chosen and the summary says "current", so the stored number comes from the
    // question set the platform served.
    EXPECT_EQ(stored[0].benchmark_version, "1.0.0");
    EXPECT_EQ(stored[0].judge_model, "fake-judge");
    EXPECT_EQ(stored[0].judge_backend, "lmstudio");
    EXPECT_FALSE(stored[0].is_draft_test);
    EXPECT_TRUE(stored[0].completed_at.has_value());

    const std::string out = printed();
    EXPECT_THAT(out, HasSubstr("🧪 Run Benchmark Test\n"));
    EXPECT_THAT(out, HasSubstr("Test Summary:\n"
                               "  Model: my-model\n"
                               "  Backend: lmstudio\n"
                               "  Version: current\n"
                               "  Judge: fake-judge (via lmstudio)\n"));
    EXPECT_THAT(out, HasSubstr("Running command:\n"
                               "olb-runner test --model my-model --backend lmstudio\n"));
    EXPECT_THAT(out, HasSubstr("Press Enter to return to main menu"));
    // An ASSERT, since the next line reads element 0.
    ASSERT_EQ(question_requests().size(), 1u);
    EXPECT_EQ(question_requests()[0].query, "");
}

TEST_F(RunDialog, ChoosingADraftVersionPassesTheDraftFlag) {
    // Model, yes to a specific version, yes to drafts, row 3, start, pause. Without drafts the
    // list has two rows, and 3 would fall back to the current version.
    answers("m\ny\ny\n3\n\n\n");
    run_test_menu(io_);

    const auto stored = runs();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].benchmark_version, DRAFT_VERSION);
    // The draft flag has to reach the run from the chosen row, as the user is never asked for it
    // separately.
    EXPECT_TRUE(stored[0].is_draft_test);
    ASSERT_EQ(question_requests().size(), 1u);
    EXPECT_EQ(question_requests()[0].param("version"), DRAFT_VERSION);

    const std::string out = printed();
    EXPECT_THAT(out, HasSubstr("2025 Autumn (1.1.0-draft)"));
    EXPECT_THAT(out, HasSubstr("⚠️  Draft versions are for testing only - results won't be "
                               "published to leaderboard\n"));
    EXPECT_THAT(out, HasSubstr("✓ Selected version: 1.1.0-draft\n"
                               "  (draft version - for testing only)\n"));
    EXPECT_THAT(out, HasSubstr("  Version: 1.1.0-draft\n"));
    // The command line names neither the judge nor the draft flag.
    EXPECT_THAT(out, HasSubstr("Running command:\n"
                               "olb-runner test --model m --backend lmstudio "
                               "--benchmark-version 1.1.0-draft\n\n"));
}

// Saying yes to drafts only widens the list. The run's draft flag follows the chosen row, here row
// 2, and not that earlier answer.
TEST_F(RunDialog, ChoosingAPublishedVersionFromAListWithDraftsIsNoDraft) {
    answers("m\ny\ny\n2\n\n\n");
    run_test_menu(io_);

    const auto stored = runs();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].benchmark_version, "0.9.0");
    EXPECT_FALSE(stored[0].is_draft_test);
    EXPECT_THAT(printed(), HasSubstr("✓ Selected version: 0.9.0\n"));
    EXPECT_THAT(printed(), Not(HasSubstr("(draft version - for testing only)")));
}

// The version prompt over a list of two published versions; the run is
// declined, so only the summary tells which version was chosen.
TEST_F(RunDialog, VersionPromptAnswers) {
    struct Case {
        std::string answer;
        std::string version;  // in the summary
        bool invalid_message;
    };
    // Whole numbers outside 1 to 2 fall back to the current version silently, even one too large
    // for any integer type. Text that is not a whole number, such as "1.5" or "#1", falls back
    // with a message. A leading plus is accepted, so "+2" picks row 2, version 0.9.0.
    const std::vector<Case> cases = {
        {"", "current", false},
        {"0", "current", false},
        {"3", "current", false},
        {"-1", "current", false},
        {"99999999999999999999999", "current", false},
        {"two", "current", true},
        {"1.5", "current", true},
        {"#1", "current", true},
        {"1", "1.0.0", false},
        {"+2", "0.9.0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("answer: '" + c.answer + "'");
        // Model, yes to a version, no to drafts, the answer under test, no to the start.
        answers("m\ny\nn\n" + c.answer + "\nn\n");
        EXPECT_EQ(run_test_menu(io_), MenuAction::BACK);
        const std::string out = printed();
        EXPECT_THAT(out, HasSubstr("2025 Sample (1.0.0)"));
        EXPECT_THAT(out, Not(HasSubstr("1.1.0-draft")));
        EXPECT_THAT(out, HasSubstr("  Version: " + c.version + "\n"));
        // Compared in both directions, so a message that appears when it should not fails too.
        // This needs printed() to cover the current case only: "1" expects no message right after
        // three cases that print one.
        EXPECT_EQ(out.find("Invalid selection, using current version") != std::string::npos,
                  c.invalid_message);
        EXPECT_EQ(out.find("✓ Selected version:") != std::string::npos, c.version != "current");
    }
    // Checked once after the loop: a run or question download in any of the cases would still show
    // here.
    EXPECT_TRUE(runs().empty());
    EXPECT_TRUE(question_requests().empty());
}

TEST_F(RunDialog, DecliningTheStartRunsNothing) {
    answers("m\nn\nn\n");
    EXPECT_EQ(run_test_menu(io_), MenuAction::BACK);
    EXPECT_TRUE(runs().empty());
    // Counts requests of every kind, so the dialogue may not even probe the backend before the
    // start is confirmed.
    EXPECT_EQ(chat_.server().request_count(), 0u);
    EXPECT_TRUE(question_requests().empty());
    EXPECT_THAT(printed(), Not(HasSubstr("Running command:")));
    // Declining skips the closing pause, which is why the input ends after three lines.
    EXPECT_THAT(printed(), Not(HasSubstr("Press Enter")));
}

TEST_F(RunDialog, AFailedVersionListFallsBackToTheCurrentVersion) {
    platform_.routes().set_override("/api/runner/versions", fakes::Reply::json(429, "{}"));
    // The list fails before a row can be asked for, so the last "n" answers the start prompt.
    answers("m\ny\nn\nn\n");
    run_test_menu(io_);
    EXPECT_THAT(printed(), HasSubstr("Fetching available versions...\n"
                                     "Could not fetch versions: Rate limit exceeded. Please try "
                                     "again later.\n"
                                     "Using current version\n"));
    EXPECT_THAT(printed(), HasSubstr("  Version: current\n"));
}

TEST_F(RunDialog, AnEmptyVersionListFallsBackToTheCurrentVersion) {
    // A successful reply with no entries takes the same path as a failed fetch, with its own error
    // text.
    platform_.routes().set_versions(ordered_json{{"versions", ordered_json::array()}});
    answers("m\ny\nn\nn\n");
    run_test_menu(io_);
    EXPECT_THAT(printed(), HasSubstr("Could not fetch versions: No versions available\n"
                                     "Using current version\n"));
}

TEST_F(RunDialog, CtrlCDuringTheRunReturnsToTheMenuWithTheRunIncomplete) {
    std::atomic<int> calls{0};
    chat_.server().set_handler([&calls](const fakes::RecordedRequest& request) {
        // Model and judge share this server, so the counter includes verdicts. Calls 1 and 2 cover
        // one question's answer and its judgement, and the interrupt comes with call 3, which
        // leaves the one stored response checked at the end.
        if (++calls == 3) {
            util::request_interrupt();
            // With no reply coming, the run can only end promptly by noticing the interrupt.
            return fakes::Reply::never_answer();
        }
        const auto body = nlohmann::json::parse(request.body);
        const auto content = body["messages"][0]["content"].get<std::string>();
        // The reply is chosen by prompt because both roles arrive at the same handler.
        return fakes::Reply::json(
            200, fakes::openai_completion_body(body["model"].get<std::string>(),
                                               fakes::is_judge_prompt(content)
                                                   ? "VERDICT: ACCEPTED\nREASONING: ok"
                                                   : "An answer"));
    });
    // After the interrupt the pause prompt must read normally.
    answers("m\nn\n\n\n");
    EXPECT_EQ(run_test_menu(io_), MenuAction::BACK);
    // The flag is shared by the whole process. Left set, it would interrupt the pause prompt and
    // later runs.
    EXPECT_FALSE(util::interrupt_requested());
    EXPECT_THAT(printed(), HasSubstr("\nTest interrupted by user\n\nPress Enter to return to main "
                                     "menu"));

    const auto stored = runs();
    ASSERT_EQ(stored.size(), 1u);
    // A missing completion time is what marks the run as unfinished, so that it can be offered for
    // continuing later.
    EXPECT_FALSE(stored[0].completed_at.has_value());
    EXPECT_EQ(store::ResultsDB().get_responses(stored[0].id).size(), 1u);
}

TEST_F(RunDialog, ARunErrorIsShownInOneLine) {
    // Only the questions path is overridden, so the failure comes after the start was confirmed
    // and the command printed.
    platform_.routes().set_override("/api/runner/questions",
                                    fakes::Reply::text(503, "down for maintenance"));
    answers("m\nn\n\n\n");
    EXPECT_EQ(run_test_menu(io_), MenuAction::BACK);
    EXPECT_THAT(printed(), HasSubstr("\nError running test: API error: down for maintenance\n\n"
                                     "Press Enter to return to main menu"));
}

TEST_F(RunDialog, WithoutAPlatformKeyDecliningReturnsAtOnce) {
    config_.platform.api_key.reset();
    config_.save();
    // Only one answer: a further prompt would end the input and throw.
    answers("n\n");
    EXPECT_EQ(run_test_menu(io_), MenuAction::BACK);
    const std::string out = printed();
    EXPECT_THAT(out, HasSubstr("Platform API key not configured!"));
    EXPECT_THAT(out, HasSubstr("You need a Platform API key to download benchmark questions."));
    EXPECT_THAT(out, HasSubstr(std::string(util::PLATFORM_DASHBOARD_URL)));
    EXPECT_THAT(out, HasSubstr("Would you like to configure it now?"));
    EXPECT_THAT(out, Not(HasSubstr("Model to test")));
}

TEST_F(RunDialog, WithoutAPlatformKeyConfiguringNoneReturnsToTheMenu) {
    config_.platform.api_key = "";
    config_.save();
    // Yes, then Enter at whatever the key dialogue asks: the key stays empty.
    answers("y\n\n\n\n\n\n");
    EXPECT_EQ(run_test_menu(io_), MenuAction::BACK);
    EXPECT_THAT(printed(), Not(HasSubstr("Model to test")));
    EXPECT_TRUE(runs().empty());
}

TEST_F(RunDialog, ACloudBackendWithoutKeyOffersItsConfiguration) {
    // The platform key is still configured, so the dialogue gets past that check and stops at the
    // backend's key. The saved configuration holds an entry for lmstudio only.
    config_.defaults.backend = "openai";
    config_.save();
    answers("n\n");
    EXPECT_EQ(run_test_menu(io_), MenuAction::BACK);
    EXPECT_THAT(printed(), HasSubstr("Openai API key not configured!"));
    EXPECT_THAT(printed(), HasSubstr("You need a Openai API key to run tests."));
    EXPECT_THAT(printed(), Not(HasSubstr("Model to test")));
}

TEST_F(RunDialog, TheModelDefaultDependsOnTheBackend) {
    struct Case {
        std::string backend;
        std::string model;
    };
    const std::vector<Case> cases = {{"openrouter", "gpt-4o"},
                                     {"openai", "gpt-4o"},
                                     {"anthropic", "llama3.2"},
                                     {"ollama", "llama3.2"},
                                     {"lmstudio", "llama3.2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.backend);
        config_.defaults.backend = c.backend;
        // Without a judge backend the summary drops the "(via ...)" part, as checked below.
        config_.defaults.judge_backend.reset();
        // The key keeps the missing-key prompt from using up the scripted answers. No save()
        // follows in this loop, so the new defaults must be set before this call, which has to
        // write them out along with the backend.
        config_.set_backend_config(c.backend, {"sk-test", std::nullopt});
        // Enter takes the suggested model, then no version and no start.
        answers("\nn\nn\n");
        run_test_menu(io_);
        const std::string out = printed();
        EXPECT_THAT(out, HasSubstr("Model to test (" + c.model + "): "));
        EXPECT_THAT(out, HasSubstr("  Model: " + c.model + "\n  Backend: " + c.backend + "\n"));
        EXPECT_THAT(out, HasSubstr("  Judge: fake-judge\n"));
        EXPECT_THAT(out, Not(HasSubstr("API key not configured!")));
    }
}

// Builds on ScreenEnv directly because nothing has to be saved: the function under test takes its
// configuration as an argument.
class FetchVersions : public ScreenEnv {
  protected:
    config::Config config_for(const std::string& url) {
        config::Config config;
        config.platform.url = url;
        config.platform.api_key = fakes::FAKE_PLATFORM_KEY;
        return config;
    }
    fakes::FakePlatform platform_;
};

TEST_F(FetchVersions, ReturnsTheEntriesOrTheErrorText) {
    auto fetched = fetch_versions_sync(config_for(platform_.base_url()));
    EXPECT_FALSE(fetched.error.has_value());
    ASSERT_EQ(fetched.versions.size(), 2u);
    EXPECT_EQ(fetched.versions[0].semantic_version, "1.0.0");

    // The second argument asks for drafts as well, which adds a third entry and sends
    // include_drafts=true.
    fetched = fetch_versions_sync(config_for(platform_.base_url()), true);
    EXPECT_EQ(fetched.versions.size(), 3u);
    EXPECT_EQ(platform_.requests().back().param("include_drafts"), "true");

    struct Case {
        fakes::Reply reply;
        std::string error;
    };
    const std::vector<Case> cases = {
        {fakes::Reply::json(401, "{}"), "Invalid or missing API key"},
        {fakes::Reply::json(404, "{}"), "Resource not found"},
        {fakes::Reply::text(500, "boom"), "API error: boom"},
    };
    // Each pass replaces the override of the one before. Errors come back as text in the result
    // with an empty list, so callers need no exception handling for these replies.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        platform_.routes().set_override("/api/runner/versions", c.reply);
        fetched = fetch_versions_sync(config_for(platform_.base_url()));
        EXPECT_TRUE(fetched.versions.empty());
        EXPECT_EQ(fetched.error, c.error);
    }

    // A 200 status is not enough: a body that fails to parse also becomes an error. The position
    // counts from 1, so the "<" that opens the body is byte 1.
    platform_.routes().set_override("/api/runner/versions", fakes::Reply::text(200, "<html>"));
    fetched = fetch_versions_sync(config_for(platform_.base_url()));
    EXPECT_EQ(fetched.error,
              "The Platform API's answer is not JSON (unexpected '<html>' at byte 1)");
}

TEST_F(FetchVersions, WithoutAKeyNothingIsAsked) {
    auto config = config_for(platform_.base_url());
    config.platform.api_key = "";
    const auto fetched = fetch_versions_sync(config);
    EXPECT_EQ(fetched.error, "Platform API key not configured");
    // The key is checked before any connection is made, so the error is produced locally.
    EXPECT_EQ(platform_.server().request_count(), 0u);
}

TEST_F(FetchVersions, UnreachableOrSilentPlatformsGiveTheirErrors) {
    fakes::RefusingPort refusing;
    auto fetched = fetch_versions_sync(config_for(refusing.base_url()));
    // An ASSERT, because the next line dereferences the optional. Only the prefix is compared
    // there, as the rest depends on the system's own error text.
    ASSERT_TRUE(fetched.error.has_value());
    EXPECT_THAT(*fetched.error, ::testing::StartsWith("Network error: "));

    fakes::SilentPort silent;
    // The short limit of 200 ms replaces the default timeouts, so the test need not wait them out
    // on a port that never answers.
    fetched = fetch_versions_sync(config_for(silent.base_url()), false,
                                  net::Timeouts::all(std::chrono::milliseconds(200)));
    EXPECT_EQ(fetched.error, "Request timed out");
}

}  // namespace
}  // namespace olb::menu::testing
