/*
 * Answers the runner API's requests from JSON documents held in memory. The server's handler
 * passes each recorded request to handle, which takes the one mutex, lets route choose the reply
 * and adds the configured delay. The setters take the same mutex, so a test can change the key,
 * role, documents or overrides while server threads are answering. The order of the checks in
 * route decides which error a request gets when several apply. A versions list that the options
 * leave out is derived from the question set.
 */
#include "fakes/fake_platform.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace olb::fakes {
using nlohmann::ordered_json;

namespace {

// Accepts both shapes of the field: a plain string, or an object with a string "semantic_version".
// Anything else gives "", which the constructor takes as "no number to register".
std::string semantic_version(const ordered_json& set) {
    auto version = set.find("version");
    if (version == set.end()) {
        return "";
    }
    if (version->is_string()) {
        return version->get<std::string>();
    }
    if (version->is_object() && version->contains("semantic_version") &&
        (*version)["semantic_version"].is_string()) {
        return (*version)["semantic_version"].get<std::string>();
    }
    return "";
}

// The versions list of a platform that knows one set only.
ordered_json single_version_list(const ordered_json& set) {
    std::string version = semantic_version(set);
    // The semantic version doubles as the marketing name unless the set declares its own.
    std::string marketing = version;
    auto declared = set.find("version");
    if (declared != set.end() && declared->is_object() && declared->contains("marketing_version")) {
        marketing = (*declared)["marketing_version"].get<std::string>();
    }
    ordered_json entry = {{"semantic_version", version},
                          {"marketing_version", marketing},
                          {"status", "current"},
                          {"question_count", set.value("questions", ordered_json::array()).size()},
                          {"release_date", "2025-01-15T12:00:00Z"},
                          {"is_draft", false}};
    // The explicit array() keeps the single entry a list; bare braces around one JSON value can be
    // read as a copy of that value.
    return {{"versions", ordered_json::array({entry})}, {"current_version", version}};
}

bool is_draft_entry(const ordered_json& entry) {
    // Either mark is enough: {"status": "draft"} without "is_draft" counts as a draft. The
    // is_object test comes first because value() throws on anything but an object.
    return entry.is_object() && (entry.value("is_draft", false) == true ||
                                 entry.value("status", std::string()) == "draft");
}

Reply detail(int status, const std::string& text) {
    return Reply::json(status, ordered_json{{"detail", text}}.dump());
}

}  // namespace

ordered_json load_json_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    std::stringstream text;
    // An empty file leaves the text empty, which parse rejects, so it ends in the same "is not
    // JSON" error as a damaged one.
    text << in.rdbuf();
    try {
        return ordered_json::parse(text.str());
    } catch (const nlohmann::json::exception& error) {
        throw std::runtime_error(path.string() + " is not JSON: " + error.what());
    }
}

FakePlatformOptions FakePlatformOptions::sample() {
    std::filesystem::path data(OLB_TEST_DATA_DIR);
    return from_files(data / "sample_questions.json", data / "sample_versions.json");
}

FakePlatformOptions FakePlatformOptions::from_files(
    const std::filesystem::path& questions, const std::optional<std::filesystem::path>& versions) {
    FakePlatformOptions options;
    options.questions = load_json_file(questions);
    if (versions) {
        options.versions = load_json_file(*versions);
    }
    return options;
}

// The questions are moved into current_ before versions_ is built from it, which relies on the
// members' order of declaration in the class.
PlatformRoutes::PlatformRoutes(FakePlatformOptions options)
    : current_(std::move(options.questions)),
      versions_(options.versions ? std::move(*options.versions) : single_version_list(current_)),
      api_key_(std::move(options.api_key)),
      role_(std::move(options.role)) {
    std::string version = semantic_version(current_);
    // Registers the current set under its own number too, so `version=<its number>` finds it as
    // well as "current" does.
    if (!version.empty()) {
        sets_[version] = current_;
    }
}

void PlatformRoutes::add_question_set(const std::string& version, ordered_json set) {
    std::lock_guard lock(mutex_);
    // Replaces a set already stored under this version. The versions list stays as it is, so a
    // test that wants the set listed must also call set_versions.
    sets_[version] = std::move(set);
}

void PlatformRoutes::set_versions(ordered_json versions) {
    std::lock_guard lock(mutex_);
    versions_ = std::move(versions);
}

void PlatformRoutes::set_api_key(std::string key) {
    std::lock_guard lock(mutex_);
    api_key_ = std::move(key);
}

void PlatformRoutes::set_role(std::string role) {
    std::lock_guard lock(mutex_);
    role_ = std::move(role);
}

void PlatformRoutes::set_override(const std::string& path, Reply reply) {
    std::lock_guard lock(mutex_);
    overrides_[path] = std::move(reply);
}

void PlatformRoutes::clear_overrides() {
    std::lock_guard lock(mutex_);
    overrides_.clear();
}

void PlatformRoutes::set_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    delay_ = delay;
}

Reply PlatformRoutes::handle(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    Reply reply = route(request);
    // Only noted here: the server waits after this call has returned, so a slow answer does not
    // hold the mutex. An override with 100 ms of its own and a delay_ of 50 ms waits 150 ms.
    reply.delay += delay_;
    return reply;
}

Reply PlatformRoutes::route(const RecordedRequest& request) {
    // Overrides come before every other check, so they also answer a POST or a request without a
    // key. The path is compared without its query.
    if (auto override = overrides_.find(request.path); override != overrides_.end()) {
        return override->second;
    }
    if (request.method != "GET") {
        return detail(405, "Method not allowed");
    }
    if (request.path == "/api/health") {
        return Reply::json(200, R"({"status": "ok"})");
    }
    if (request.path.rfind("/api/runner/", 0) != 0) {
        return detail(404, "Not found");
    }
    // A missing header is an empty optional, which differs from any string. Since this precedes
    // the endpoint checks, an unknown runner path with a wrong key gets 401, not 404.
    if (request.header("X-API-Key") != api_key_) {
        return detail(401, "Invalid or missing API key");
    }

    if (request.path == "/api/runner/versions") {
        // Filters a copy, so a later request with include_drafts=true still sees the drafts.
        ordered_json list = versions_;
        if (request.param("include_drafts") != "true" && list.contains("versions") &&
            list["versions"].is_array()) {
            ordered_json published = ordered_json::array();
            for (const ordered_json& entry : list["versions"]) {
                if (!is_draft_entry(entry)) {
                    published.push_back(entry);
                }
            }
            list["versions"] = std::move(published);
        }
        return Reply::json(200, list.dump());
    }

    if (request.path == "/api/runner/questions" || request.path == "/api/runner/judge-prompts") {
        std::optional<std::string> version = request.param("version");
        const ordered_json* set = nullptr;
        if (!version || *version == "current") {
            set = &current_;
        } else if (auto found = sets_.find(*version); found != sets_.end()) {
            set = &found->second;
        }
        if (set == nullptr) {
            // `version` has a value here: without one, or with "current", `set` would point to
            // current_.
            return detail(404, "Version '" + *version + "' not found");
        }
        if (request.path == "/api/runner/questions") {
            return Reply::json(200, set->dump());
        }
        ordered_json prompts = set->value("judge_prompts", ordered_json::object());
        return Reply::json(
            200,
            ordered_json{{"version", semantic_version(*set)}, {"judge_prompts", prompts}}.dump());
    }

    if (request.path == "/api/runner/user-info") {
        // An admin gets all three flags; a "developer" gets only is_benchmark_developer, and a
        // "user" none.
        bool admin = role_ == "admin";
        ordered_json info = {{"role", role_},
                             {"is_admin", admin},
                             {"is_benchmark_developer", admin || role_ == "developer"},
                             {"is_moderator", admin || role_ == "moderator"}};
        return Reply::json(200, info.dump());
    }
    return detail(404, "Not found");
}

FakePlatform::FakePlatform(FakePlatformOptions options)
    : routes_(std::make_shared<PlatformRoutes>(std::move(options))) {
    // The lambda shares ownership of the routes, so they live as long as the handler does. The
    // server is already running at this point and answers with its default 404 until the handler
    // is set.
    server_.set_handler(
        [routes = routes_](const RecordedRequest& request) { return routes->handle(request); });
}

}  // namespace olb::fakes
