// The diagnostics probes and screens against fake services, including
// failing, refusing and silent ones (with the time-outs shrunk).
#include "menu/diagnostics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/backend_catalogue.h"
#include "fakes/fake_chat.h"
#include "fakes/fake_platform.h"
#include "menu/probes.h"
#include "menu/screens.h"
#include "screen_env.h"
#include "util/ascii.h"

namespace olb::menu::testing {
namespace {

using nlohmann::ordered_json;
using std::chrono::milliseconds;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Waits of 300 ms keep the tests that reach a silent port quick. The screens get the whole set,
// while the probes are handed a single member such as SHORT.health, or no time-out at all when the
// fake answers at once.
const ProbeTimeouts SHORT{milliseconds(300), milliseconds(300),
                          net::Timeouts::all(milliseconds(300))};

// The count matters to the backend screen, which names five models and sums up the rest: seven
// gives five names and "... and 2 more". Five or fewer would leave that last line untested.
const std::vector<std::string> SEVEN_MODELS = {"m1", "m2", "m3", "m4", "m5", "m6", "m7"};

// Starts each test with a platform that has an address and a key, and with lmstudio as the default
// backend, so a test changes only what it is about. The probes take config_ as an argument, but
// the screens get only io_ and work from the stored configuration, so a change to config_ must be
// stored before a screen runs.
class Diagnostics : public ScreenEnv {
  protected:
    void SetUp() override {
        ScreenEnv::SetUp();
        config_.platform.url = platform_.base_url();
        config_.platform.api_key = fakes::FAKE_PLATFORM_KEY;
        use_lmstudio(lmstudio_.base_url() + "/v1");
    }

    // Makes lmstudio the default backend and sets its address without a key. The address is passed
    // on as given: SetUp uses one that ends in /v1, other tests the bare address of a server.
    void use_lmstudio(const std::string& url) {
        config_.defaults.backend = "lmstudio";
        config_.set_backend_config("lmstudio", {std::nullopt, url});
    }

    // The requests the platform saw on `path`.
    std::vector<fakes::RecordedRequest> requests_to(const std::string& path) {
        // Compares the path alone. The query is kept apart from it, so a request for one version
        // of the questions is found under the same path as a request without a version. The
        // matches are copies, in the order of the platform's own list.
        std::vector<fakes::RecordedRequest> found;
        for (auto& request : platform_.requests()) {
            if (request.path == path) {
                found.push_back(request);
            }
        }
        return found;
    }

    fakes::FakePlatform platform_;
    // Stands in for more than lmstudio: LocalBackendProbe also points the ollama backend at this
    // server, which answers both kinds of model list with the same names.
    fakes::FakeChatService lmstudio_{{.api_key = std::nullopt, .models = SEVEN_MODELS}};
    config::Config config_;
};

// --- probes -----------------------------------------------------------------

TEST_F(Diagnostics, HealthProbe) {
    auto result = test_platform_api(config_);
    EXPECT_TRUE(result.success);
    EXPECT_FALSE(result.error.has_value());
    // The key is configured in SetUp, yet the health request must not carry it. The size check
    // comes first because health[0] is read next, and it also shows that one probe sends one
    // request.
    const auto health = requests_to("/api/health");
    ASSERT_EQ(health.size(), 1u);
    EXPECT_FALSE(health[0].header("X-API-Key").has_value());

    platform_.routes().set_override("/api/health", fakes::Reply::text(503, "busy"));
    result = test_platform_api(config_);
    EXPECT_FALSE(result.success);
    // The error is made from the status alone; the body "busy" does not appear in it.
    EXPECT_EQ(result.error, "HTTP 503");
}

// A port that refuses and a port that accepts but stays silent must give different errors, since
// they point the user to different causes. The wording for a refusal is left open: it only has to
// be non-empty and must not speak of a timeout.
TEST_F(Diagnostics, HealthProbeOfUnreachableAndSilentPlatforms) {
    fakes::RefusingPort refusing;
    config_.platform.url = refusing.base_url();
    auto result = test_platform_api(config_, SHORT.health);
    EXPECT_FALSE(result.success);
    // An assertion that stops the test, because the lines below dereference the optional.
    ASSERT_TRUE(result.error.has_value());
    EXPECT_THAT(*result.error, Not(HasSubstr("timeout")));
    EXPECT_FALSE(result.error->empty());

    fakes::SilentPort silent;
    config_.platform.url = silent.base_url();
    result = test_platform_api(config_, SHORT.health);
    EXPECT_EQ(result.error, "Connection timeout");
}

// Without the second argument the probe leaves drafts out: the fake platform lists two versions by
// default and a third when drafts are asked for.
TEST_F(Diagnostics, VersionsProbe) {
    auto result = test_versions_endpoint(config_);
    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.versions.size(), 2u);
    EXPECT_EQ(result.current_version, "1.0.0");
    EXPECT_EQ(test_versions_endpoint(config_, true).versions.size(), 3u);

    // reset() removes the key altogether. The probe then reports the same text that a 401 reply
    // produces in VersionsScreen.
    config_.platform.api_key.reset();
    result = test_versions_endpoint(config_);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error, "Invalid or missing API key");
}

// Traces the count by tier: questions 1 and 2 fall in tier 1, question 3 in tier 2, questions 4
// and 5 in tier 3, which gives {2, 1, 2}. These add up to 5 while the total is 6, because tier 4
// has no slot in the array.
TEST_F(Diagnostics, QuestionsProbeCountsTiers) {
    ordered_json questions = ordered_json::array();
    questions.push_back({{"id", 1}, {"tier", 1}});
    questions.push_back({{"id", 2}});  // no tier: tier 1
    questions.push_back({{"id", 3}, {"tier", 2}});
    questions.push_back({{"id", 4}, {"tier", 3}});
    questions.push_back({{"id", 5}, {"tier", 3}});
    questions.push_back({{"id", 6}, {"tier", 4}});  // only in the total
    platform_.routes().add_question_set(
        "2.0.0", {{"version", {{"semantic_version", "2.0.0"}}}, {"questions", questions}});
    const auto result = test_questions_endpoint(config_, "2.0.0");
    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.question_count, 6u);
    EXPECT_EQ(result.tier_counts, (std::array<std::size_t, 3>{2, 1, 2}));
    EXPECT_EQ(result.version, "2.0.0");
    EXPECT_EQ(platform_.requests().back().param("version"), "2.0.0");

    const auto current = test_questions_endpoint(config_);
    ASSERT_TRUE(current.success);
    EXPECT_EQ(current.version, "1.0.0");
    EXPECT_EQ(current.question_count, 10u);
    // With no version given, the query must be empty rather than hold a "version=" with nothing
    // after it. The platform then picks its current version, and the probe reports the one named
    // in the answer.
    EXPECT_EQ(platform_.requests().back().query, "");

    const auto missing = test_questions_endpoint(config_, "9.9.9");
    EXPECT_EQ(missing.error, "Resource not found");
}

// Each local backend has its own path for the model list: lmstudio is asked at /v1/models and
// ollama at /api/tags. A cloud backend such as openai is turned down by name.
TEST_F(Diagnostics, LocalBackendProbe) {
    auto result = test_local_backend(config_, "lmstudio");
    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.models, SEVEN_MODELS);
    EXPECT_EQ(lmstudio_.server().last_request().path, "/v1/models");

    config_.set_backend_config("ollama", {std::nullopt, lmstudio_.base_url()});
    result = test_local_backend(config_, "ollama");
    ASSERT_TRUE(result.success);
    EXPECT_EQ(result.models, SEVEN_MODELS);
    EXPECT_EQ(lmstudio_.server().last_request().path, "/api/tags");

    // The count is taken before and after, so the test shows that the name is refused without a
    // request being sent, which the error text alone would not prove.
    const auto before = lmstudio_.server().request_count();
    result = test_local_backend(config_, "openai");
    EXPECT_EQ(result.error, "Unknown backend");
    EXPECT_EQ(lmstudio_.server().request_count(), before);
}

// Every local backend of the catalogue is probed at its own model list and
// its backend screen names its address and how to start it; a cloud
// backend is never probed.
TEST_F(Diagnostics, EveryCatalogueBackendIsProbedAsItsRowSays) {
    fakes::RecordingServer server;
    fakes::RefusingPort refusing;
    for (const config::BackendInfo& row : config::BACKENDS) {
        const std::string name(row.name);
        SCOPED_TRACE(name);
        // A fresh copy for each row, with its backend list emptied below, keeps the settings of
        // one backend from reaching the test of the next.
        config::Config config = config_;
        config.defaults.backend = name;
        config.backends.clear();
        if (!row.local) {
            const auto before = server.request_count();
            // The cloud backend is given the address of a working server on purpose. If the probe
            // did contact it, the request count would rise and the next check would fail.
            config.backends.push_back({name, {std::nullopt, server.base_url()}});
            EXPECT_EQ(test_local_backend(config, name).error, "Unknown backend");
            EXPECT_EQ(server.request_count(), before);
            config.save();
            answers("\n");
            // There is no key in the entry, so the screen must stop at the missing key, even
            // though an address is set.
            test_backend_connection(io_, SHORT);
            EXPECT_THAT(printed(),
                        HasSubstr("Testing backend: " + name + "\n❌ API key not configured\n"));
            continue;
        }
        // The key of the list and the field that holds a model's name both come from the row, so
        // the reply below takes the shape this backend is expected to send.
        const std::string list(row.models.list);
        const std::string field(row.models.name);
        // The middle entry lacks the name field. It must be passed over without failing the probe
        // or leaving an empty name, so three entries give the two models m1 and m2.
        server.enqueue(fakes::Reply::json(
            200,
            ordered_json{{list, {{{field, "m1"}}, {{"other", "x"}}, {{field, "m2"}}}}}.dump()));
        config.backends.push_back({name, {std::nullopt, server.base_url()}});
        const LocalBackendProbe result = test_local_backend(config, name);
        ASSERT_TRUE(result.success) << result.error.value_or("");
        EXPECT_EQ(result.models, (std::vector<std::string>{"m1", "m2"}));
        EXPECT_EQ(server.last_request().path, row.models.path);

        // A server that refuses: the screen names its address, and the
        // hint how to start it names the service.
        config.backends = {{name, {std::nullopt, refusing.base_url()}}};
        config.save();
        answers("\n");
        test_backend_connection(io_, SHORT);
        const std::string shown = printed();
        EXPECT_THAT(shown,
                    HasSubstr("Testing backend: " + name + "\nURL: " + refusing.base_url() + "\n"));
        const auto hint = shown.find("Make sure the server is running:\n");
        // Stops here if the hint is missing, since substr() throws std::out_of_range when it is
        // given npos as its start.
        ASSERT_NE(hint, std::string::npos) << shown;
        // Only the text from the hint onwards is searched. The top of the screen already shows the
        // backend's name, which could match by itself and hide a hint that names the wrong
        // service. Both sides are lowered because the hint may write the name in another case, as
        // in a command.
        const std::string steps = util::ascii_lower(shown.substr(hint));
        EXPECT_THAT(steps, HasSubstr(util::ascii_lower(row.display_name))) << shown;
    }
}

// Each reply put in the queue serves the next probe, so a reply must be queued just before the
// call it is meant for. In each case the probe has to return a result with an error and must not
// throw.
TEST_F(Diagnostics, LocalBackendProbeFailures) {
    fakes::RecordingServer server;
    use_lmstudio(server.base_url());
    server.enqueue(fakes::Reply::json(500, "{}"));
    EXPECT_EQ(test_local_backend(config_, "lmstudio").error, "HTTP 500");

    server.enqueue(fakes::Reply::text(200, "<html>"));
    auto result = test_local_backend(config_, "lmstudio");
    EXPECT_FALSE(result.success);
    // The status is 200, so the failure comes from parsing the body. The message quotes what was
    // found and counts bytes from 1.
    EXPECT_EQ(result.error, "The answer is not JSON (unexpected '<html>' at byte 1)");

    // 1u << 20 is 1,048,576 opening brackets, far past the limit of 128 levels. The probe must
    // answer with an error here, where a parser that recursed once for each bracket could run out
    // of stack.
    server.enqueue(fakes::Reply::text(200, std::string(1u << 20, '[')));
    result = test_local_backend(config_, "lmstudio");
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error, "The answer is nested more than 128 levels deep");

    // The server takes the request but sends nothing, so this call needs the short time-out; with
    // the default one the test would wait for as long as a user would.
    server.enqueue(fakes::Reply::never_answer());
    result = test_local_backend(config_, "lmstudio", SHORT.local_backend);
    EXPECT_FALSE(result.success);
    EXPECT_THAT(result.error.value_or(""), HasSubstr("Timed out"));

    fakes::RefusingPort refusing;
    use_lmstudio(refusing.base_url());
    result = test_local_backend(config_, "lmstudio");
    EXPECT_FALSE(result.success);
    EXPECT_FALSE(result.error.value_or("").empty());
}

// An interrupt must leave the probe as an exception. If a probe caught it like a network error and
// put it in result.error, Ctrl-C would only fail one check and the diagnostics would carry on.
TEST_F(Diagnostics, ProbesLetCtrlCThrough) {
    // The handler runs once the request has arrived, so the interrupt falls while the probe is
    // waiting for its answer. never_answer() makes sure that no reply can end the wait first.
    platform_.server().set_handler([](const fakes::RecordedRequest&) {
        util::request_interrupt();
        return fakes::Reply::never_answer();
    });
    EXPECT_THROW(test_platform_api(config_), util::Interrupted);
    // The request to interrupt stays set until it is cleared. Without this, the next probe could
    // throw because of the old request and prove nothing about its own wait.
    util::clear_interrupt();
    EXPECT_THROW(test_versions_endpoint(config_), util::Interrupted);
    util::clear_interrupt();
    EXPECT_THROW(test_questions_endpoint(config_), util::Interrupted);
}

// --- full diagnostics -------------------------------------------------------

TEST_F(Diagnostics, FullWithoutPlatformKeySkipsThePlatformSections) {
    // The key must be gone before save(), as the screen sees only what is stored.
    config_.platform.api_key.reset();
    config_.save();
    answers("\n");
    run_full_diagnostics(io_, SHORT);
    const std::string out = printed();
    EXPECT_THAT(out, HasSubstr("🔧 Running Full Diagnostics\n\n1. Configuration Check\n"
                               "   ❌ Platform API key: Not configured\n"
                               "   ✅ Backend (lmstudio): " +
                               lmstudio_.base_url() + "/v1\n\n"));
    EXPECT_THAT(out, HasSubstr("2. Platform API Connection\n   URL: " + platform_.base_url() +
                               "\n   ⚠️  Skipped (no API key)\n\n"));
    EXPECT_THAT(out, HasSubstr("3. Versions Endpoint\n   ⚠️  Skipped (no API key)\n\n"));
    EXPECT_THAT(out, HasSubstr("4. Questions Endpoint\n   ⚠️  Skipped (no API key)\n\n"));
    EXPECT_THAT(out, HasSubstr("5. Backend Connection\n   ✅ Lmstudio: Connected\n"
                               "   ✅ Available models: 7\n\n"));
    // Six checks are counted: the two configuration lines and sections 2 to 5. Here the backend
    // line and the backend connection pass, the platform key fails, and three sections are
    // skipped. The line with the number of models is not counted by itself.
    EXPECT_THAT(out, HasSubstr("\n" +
                               std::string("══════════════════════════════════════════════"
                                           "════") +
                               "\n\n⚠️  Some checks failed: 2 passed, 1 failed, 3 skipped\n\n"
                               "Press Enter to continue"));
    // Section 2 is skipped too, although the health request itself needs no key, so the platform
    // must see no traffic at all.
    EXPECT_EQ(platform_.server().request_count(), 0u);
}

TEST_F(Diagnostics, FullWithEverythingAnswering) {
    // The default backend is changed before set_backend_config, and no save() follows. The screen
    // is given only io_, so it sees both changes only if that call stores the configuration;
    // swapping the two lines could lose the first one.
    config_.defaults.backend = "openrouter";
    config_.set_backend_config("openrouter", {"sk-or", std::nullopt});
    answers("\n");
    run_full_diagnostics(io_, SHORT);
    const std::string out = printed();
    EXPECT_THAT(out, HasSubstr("   ✅ Platform API key: Configured\n"
                               "   ✅ Backend (openrouter): API key configured\n"));
    EXPECT_THAT(out, HasSubstr("   ✅ Connection: Success\n   ✅ Response time: "));
    EXPECT_THAT(out, HasSubstr("   ✅ Versions found: 2\n   ✅ Current version: 1.0.0\n"));
    EXPECT_THAT(out, HasSubstr("   ✅ Questions available: 10\n   ✅ Version: 1.0.0\n"
                               "   ✅ Tier 1: "));
    // A cloud backend is not contacted here, but its section still counts as passed, which is how
    // the total reaches 6 with nothing skipped.
    EXPECT_THAT(out, HasSubstr("   ℹ️  Using cloud backend (openrouter)\n"));
    EXPECT_THAT(out, HasSubstr("✅ All checks passed! (6 passed, 0 skipped)\n"));
}

// A failed section must not stop the ones after it: the health check fails, yet versions and
// questions are still fetched.
TEST_F(Diagnostics, FullCountsFailuresAndAnEmptyVersionList) {
    platform_.routes().set_override("/api/health", fakes::Reply::text(503, "busy"));
    // An empty list is a valid answer. It is shown with a warning sign and a note but counts as
    // passed, so the tally is 4 passed (platform key, versions, questions, cloud backend) and 2
    // failed (backend key, health).
    platform_.routes().set_versions(ordered_json{{"versions", ordered_json::array()}});
    config_.defaults.backend = "openai";  // no key: fails only the configuration check
    config_.save();
    answers("\n");
    run_full_diagnostics(io_, SHORT);
    const std::string out = printed();
    EXPECT_THAT(out, HasSubstr("   ❌ Backend (openai): API key not configured\n"));
    EXPECT_THAT(out, HasSubstr("   ❌ Connection: Failed\n   ❌ Error: HTTP 503\n"));
    EXPECT_THAT(out, HasSubstr("   ⚠️  Versions found: 0\n"
                               "   ⚠️  No published versions available\n"
                               "   Note: Question sets must be published (status='active')\n"
                               "   via Admin → Versions → Publish to be visible here.\n"));
    EXPECT_THAT(out, HasSubstr("   ℹ️  Using cloud backend (openai)\n"));
    EXPECT_THAT(out, HasSubstr("⚠️  Some checks failed: 4 passed, 2 failed, 0 skipped\n"));
}

// Both configuration checks pass, since they look only at what is set, and the four sections that
// use the network fail. Each kind of probe has its own wording for a time-out, so the texts differ
// between the sections.
TEST_F(Diagnostics, FullWithSilentServicesTimesOut) {
    fakes::SilentPort silent_platform;
    fakes::SilentPort silent_backend;
    config_.platform.url = silent_platform.base_url();
    use_lmstudio(silent_backend.base_url());
    config_.save();
    answers("\n");
    run_full_diagnostics(io_, SHORT);
    const std::string out = printed();
    EXPECT_THAT(out, HasSubstr("   ❌ Error: Connection timeout\n"));
    EXPECT_THAT(out, HasSubstr("3. Versions Endpoint\n   ❌ Failed: Request timed out\n"));
    EXPECT_THAT(out, HasSubstr("4. Questions Endpoint\n   ❌ Failed: Request timed out\n"));
    EXPECT_THAT(out, HasSubstr("   ❌ Lmstudio: Not reachable\n   ❌ Error: Timed out"));
    EXPECT_THAT(out, HasSubstr("⚠️  Some checks failed: 2 passed, 4 failed, 0 skipped\n"));
}

// --- single screens ---------------------------------------------------------

TEST_F(Diagnostics, BackendScreenListsFiveModelsAndCountsTheRest) {
    config_.save();
    // Holds the whole typed input, one line for each prompt. This screen asks only for Enter at
    // its end, so one empty line is enough.
    answers("\n");
    test_backend_connection(io_, SHORT);
    EXPECT_THAT(printed(), HasSubstr("Testing backend: lmstudio\nURL: " + lmstudio_.base_url() +
                                     "/v1\n\n"
                                     "✅ Connection successful!\n"
                                     "   Available models: 7\n"
                                     "     • m1\n     • m2\n     • m3\n     • m4\n     • m5\n"
                                     "     ... and 2 more\n\n"
                                     "Press Enter to continue"));
}

// Runs the screen for both local backends and for a cloud backend without and with a key. Local
// ones must show the failure and their own start-up steps; cloud ones are judged by the key alone.
TEST_F(Diagnostics, BackendScreenCases) {
    fakes::RefusingPort refusing;
    // The texts in `expected` must each appear somewhere in the output, in no set order, and those
    // in `absent` must not appear.
    struct Case {
        std::string backend;
        std::optional<std::string> key;
        std::vector<std::string> expected;
        std::vector<std::string> absent;
    };
    const std::vector<Case> cases = {
        {"lmstudio",
         std::nullopt,
         {"❌ Connection failed\n   Error: ",
          "\nMake sure the server is running:\n  1. Open LM Studio\n  2. Load a model\n"
          "  3. Click 'Start Server' in the Local Server tab\n\nPress Enter"},
         {}},
        {"ollama",
         std::nullopt,
         {"❌ Connection failed\n",
          "Make sure the server is running:\n  1. Run: ollama serve\n"
          "  2. Pull a model: ollama pull llama3.2\n\nPress Enter"},
         {}},
        {"openai",
         std::nullopt,
         {"Testing backend: openai\n❌ API key not configured\n\nPress Enter"},
         {"URL:", "Cloud backends"}},
        {"anthropic",
         "sk-ant",
         {"✅ API key configured\nCloud backends are tested when running a benchmark.\n"},
         {"URL:"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.backend);
        config::Config config = config_;
        config.defaults.backend = c.backend;
        config.backends.clear();
        // The refusing address is given to the cloud backends as well. Their screens must still
        // show no "URL:" line, as the address plays no part in the result.
        config.backends.push_back({c.backend, {c.key, refusing.base_url()}});
        config.save();
        answers("\n");
        test_backend_connection(io_, SHORT);
        for (const auto& text : c.expected) {
            EXPECT_THAT(printed(), HasSubstr(text));
        }
        for (const auto& text : c.absent) {
            EXPECT_THAT(printed(), Not(HasSubstr(text)));
        }
    }
}

// Takes the screen through success, an error status and a missing key. Each call of answers()
// begins a new run, and printed() then shows the output of that run only.
TEST_F(Diagnostics, PlatformScreen) {
    config_.save();
    answers("\n");
    test_platform_connection(io_, SHORT);
    EXPECT_THAT(printed(), HasSubstr("Testing connection to: " + platform_.base_url() +
                                     "\n\n✅ Connection successful!\n   Response time: "));

    platform_.routes().set_override("/api/health", fakes::Reply::text(503, "busy"));
    answers("\n");
    test_platform_connection(io_, SHORT);
    EXPECT_THAT(printed(), HasSubstr("❌ Connection failed\n   Error: HTTP 503\n\nPress Enter"));

    // An empty string counts as no key, just like an absent one. The full output is compared, so
    // the test also shows that the screen stops before it names an address or tries to connect,
    // although the 503 reply is still in place.
    config_.platform.api_key = "";
    config_.save();
    answers("\n");
    test_platform_connection(io_, SHORT);
    EXPECT_EQ(printed(),
              "\nPlatform API key not configured!\n"
              "Run setup wizard or configure the API key first.\n\n"
              "Press Enter to continue: \n");
}

TEST_F(Diagnostics, VersionsScreen) {
    config_.save();
    // The first empty line accepts the default "y" for drafts, the second answers the prompt at
    // the end. Later runs type "n" first and so need one more character but the same number of
    // lines.
    answers("\n\n");
    list_versions_diagnostic(io_, SHORT);
    std::string out = printed();
    EXPECT_THAT(out, HasSubstr("Include draft versions? [y/n] (y): "));
    EXPECT_THAT(out, HasSubstr("Available Benchmark Versions (including drafts)"));
    // The pattern allows one or more spaces before a column border, so the test checks the cells
    // of the row without fixing the column widths.
    EXPECT_THAT(out, ::testing::ContainsRegex("1\\.1\\.0-draft +│ +2025 Autumn +│ +🔨 Draft +│ "
                                              "+12 │ 2025-06-01"));
    EXPECT_THAT(out, HasSubstr("⚠️  Draft versions are for testing only"));
    EXPECT_THAT(out, HasSubstr("\nCurrent version: 1.0.0\n\nPress Enter"));

    answers("n\n\n");
    list_versions_diagnostic(io_, SHORT);
    out = printed();
    EXPECT_THAT(out, Not(HasSubstr("(including drafts)")));
    EXPECT_THAT(out, Not(HasSubstr("1.1.0-draft")));
    // Leaving drafts out must not drop archived versions, which remain in the list.
    EXPECT_THAT(out, HasSubstr("📦 Archived"));

    platform_.routes().set_versions(ordered_json{{"versions", ordered_json::array()}});
    answers("n\n\n");
    list_versions_diagnostic(io_, SHORT);
    EXPECT_THAT(printed(), HasSubstr("No benchmark versions found.\n\nWhy?\n"));
    EXPECT_THAT(printed(), HasSubstr("Use --include-drafts to see draft versions for testing.\n"));

    // An override replaces the reply for its path, so the empty list set above no longer matters
    // and the screen must show the error instead of "No benchmark versions found".
    platform_.routes().set_override("/api/runner/versions", fakes::Reply::json(401, "{}"));
    answers("n\n\n");
    list_versions_diagnostic(io_, SHORT);
    EXPECT_THAT(printed(), HasSubstr("❌ Failed to fetch versions\n"
                                     "   Error: Invalid or missing API key\n\nPress Enter"));
}

// An answer is read as a position in the list, as the word "current", or as a version. Two
// versions are listed, so 2 picks 0.9.0, while 0, 3 and -1 are numbers outside 1 to 2 and are
// refused. 9.9.9 is no whole number, so it is sent as typed.
TEST_F(Diagnostics, QuestionDownloadVersionPrompt) {
    config_.save();
    struct Case {
        std::string answer;
        std::optional<std::string> version_sent;  // nullopt: no request at all
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"", "", "Testing question download for version: current\n"},
        {"CURRENT", "", "Testing question download for version: current\n"},
        {"2", "0.9.0", "Testing question download for version: 0.9.0\n"},
        {"0", std::nullopt, "Invalid selection\nPress Enter"},
        {"3", std::nullopt, "Invalid selection\nPress Enter"},
        {"-1", std::nullopt, "Invalid selection\nPress Enter"},
        {"9.9.9", "9.9.9", "Testing question download for version: 9.9.9\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("answer: '" + c.answer + "'");
        // The platform keeps its requests from one case to the next. Without clearing them, a
        // refused answer would seem to have sent a request, and the count of one would be wrong.
        platform_.server().clear_requests();
        answers(c.answer + "\n\n");
        test_question_download(io_, SHORT);
        EXPECT_THAT(printed(), HasSubstr(c.expected));
        EXPECT_THAT(printed(), HasSubstr("✓ Current"));
        const auto sent = requests_to("/api/runner/questions");
        if (!c.version_sent) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        // value_or("") treats a missing parameter like an empty one, so "" in the table stands for
        // the current version, asked for without naming it.
        EXPECT_EQ(sent[0].param("version").value_or(""), *c.version_sent);
    }
}

// The advice depends on the error: a version that does not exist gets "Root Cause", other failures
// get "Possible causes", and the two must not appear together.
TEST_F(Diagnostics, QuestionDownloadResults) {
    config_.save();
    answers("1\n\n");
    test_question_download(io_, SHORT);
    EXPECT_THAT(printed(), HasSubstr("✅ Questions downloaded successfully!\n\n"
                                     "   Version: 1.0.0\n"
                                     "   Total questions: 10\n\n"
                                     "   Questions by tier:\n"
                                     "     Tier 1 (Use Cases): "));
    EXPECT_THAT(printed(), HasSubstr("     Tier 2 (Theology):  "));

    answers("9.9.9\n\n");
    test_question_download(io_, SHORT);
    EXPECT_THAT(printed(), HasSubstr("❌ Failed to download questions\n"
                                     "   Error: Resource not found\n\n"
                                     "Root Cause:\n"));
    EXPECT_THAT(printed(), Not(HasSubstr("Possible causes:")));

    platform_.routes().set_override("/api/runner/questions", fakes::Reply::text(503, "down"));
    answers("1\n\n");
    test_question_download(io_, SHORT);
    // Here the body of the reply is part of the message, unlike in the health probe, which reports
    // a 503 by its number.
    EXPECT_THAT(printed(), HasSubstr("   Error: API error: down\n\nPossible causes:\n"));
    EXPECT_THAT(printed(), Not(HasSubstr("Root Cause:")));

    platform_.routes().set_versions(ordered_json{{"versions", ordered_json::array()}});
    // Lifts the 503 so that the download can work again. The empty version list was set through
    // set_versions and not as an override, so it stays in force.
    platform_.routes().clear_overrides();
    // With no versions to choose from, the screen does not ask for one, so a single line is typed.
    // The next run also needs only one, because it ends when the version list cannot be fetched.
    answers("\n");
    test_question_download(io_, SHORT);
    EXPECT_THAT(printed(), HasSubstr("No versions available, testing 'current'...\n\n"
                                     "Testing question download for version: current\n"));

    platform_.routes().set_override("/api/runner/versions", fakes::Reply::json(429, "{}"));
    answers("\n");
    test_question_download(io_, SHORT);
    EXPECT_THAT(printed(), HasSubstr("Failed to fetch versions: Rate limit exceeded. Please try "
                                     "again later.\n\nPress Enter"));
}

// The screen only prints addresses, so the configured host need not exist. The test would catch an
// endpoint whose address was fixed in the text.
TEST_F(Diagnostics, ApiEndpointsNameTheConfiguredAddress) {
    config_.platform.url = "http://platform.test";
    config_.save();
    answers("\n");
    view_api_endpoints(io_);
    const std::string out = printed();
    EXPECT_THAT(out, HasSubstr("GET http://platform.test/api/runner/versions "));
    EXPECT_THAT(out, HasSubstr("GET http://platform.test/api/runner/questions?version=<version>"));
    EXPECT_THAT(out, HasSubstr("GET http://platform.test/api/health "));
    EXPECT_THAT(out, HasSubstr("All /runner endpoints require X-API-Key header"));
}

TEST_F(Diagnostics, MenuOpensScreensAndGoesBack) {
    config_.save();
    // 7 is out of range and brings the notice, 6 opens a screen, the empty line answers its
    // closing prompt, and 0 leaves the menu. Leaving out the empty line would let that prompt take
    // the 0.
    answers("7\n6\n\n0\n");
    EXPECT_EQ(diagnostics_menu(io_), MenuAction::BACK);
    EXPECT_THAT(printed(), HasSubstr("Invalid choice. Please enter one of: 0, 1, 2, 3, 4, 5, 6\n"));
    EXPECT_THAT(printed(), HasSubstr("API Endpoints"));
    EXPECT_THAT(printed(), HasSubstr("Test Question Download"));
}

}  // namespace
}  // namespace olb::menu::testing
