#pragma once
// FakePlatform: the benchmark platform's runner API on loopback, for tests
// and the demo. It serves
//   GET /api/health                  200, no key needed
//   GET /api/runner/versions         the versions list; drafts only with include_drafts=true
//   GET /api/runner/questions        the current set, or `version=<v>` (404 when unknown)
//   GET /api/runner/judge-prompts    {"version": v, "judge_prompts": {...}} (404 when unknown)
//   GET /api/runner/user-info        the user-info document for the configured role
// Every /api/runner/ request must carry X-API-Key equal to the configured
// key, otherwise 401. Unknown paths answer 404.
//
// Scriptable: a persistent reply per path (`set_override`), a delay before
// every answer, and the recording server's one-off queue (`server().enqueue`).
// Every request is recorded (`requests()`).
//
// PlatformRoutes is the answering logic without a server, so the
// fake_platform executable can serve it on a port of its choice.
// Everything is thread-safe. Loading a document throws std::runtime_error.
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/recording_server.h"

namespace olb::fakes {

inline constexpr const char* FAKE_PLATFORM_KEY = "olb-test-platform-key";

struct FakePlatformOptions {
    nlohmann::ordered_json questions;  // the current question set
    // The versions list; absent: one "current" entry describing `questions`.
    std::optional<nlohmann::ordered_json> versions;
    std::string api_key = FAKE_PLATFORM_KEY;
    std::string role = "user";  // "admin" and "developer" grant elevated flags

    // tests/data/sample_questions.json and sample_versions.json.
    static FakePlatformOptions sample();
    // Reads the documents from files; `versions` may be absent.
    static FakePlatformOptions from_files(const std::filesystem::path& questions,
                                          const std::optional<std::filesystem::path>& versions);
};

nlohmann::ordered_json load_json_file(const std::filesystem::path& path);

class PlatformRoutes {
  public:
    explicit PlatformRoutes(FakePlatformOptions options);

    Reply handle(const RecordedRequest& request);

    // Serves `set` for `version=<version>`.
    void add_question_set(const std::string& version, nlohmann::ordered_json set);
    void set_versions(nlohmann::ordered_json versions);
    void set_api_key(std::string key);
    void set_role(std::string role);
    // Answers every request to `path` with `reply` until cleared.
    void set_override(const std::string& path, Reply reply);
    void clear_overrides();
    // Waits this long before every answer.
    void set_delay(std::chrono::milliseconds delay);

  private:
    Reply route(const RecordedRequest& request);

    std::mutex mutex_;
    nlohmann::ordered_json current_;
    std::map<std::string, nlohmann::ordered_json> sets_;
    nlohmann::ordered_json versions_;
    std::string api_key_;
    std::string role_;
    std::map<std::string, Reply> overrides_;
    std::chrono::milliseconds delay_{0};
};

class FakePlatform {
  public:
    explicit FakePlatform(FakePlatformOptions options = FakePlatformOptions::sample());

    std::string base_url() const { return server_.base_url(); }
    int port() const { return server_.port(); }
    PlatformRoutes& routes() { return *routes_; }
    RecordingServer& server() { return server_; }
    std::vector<RecordedRequest> requests() const { return server_.requests(); }

  private:
    std::shared_ptr<PlatformRoutes> routes_;
    RecordingServer server_;
};

}  // namespace olb::fakes
