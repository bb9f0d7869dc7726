#include "viewer/viewer_handler.h"

#include <SQLiteCpp/Exception.h>

#include <algorithm>
#include <limits>
#include <thread>
#include <vector>

#include "present/comparison.h"
#include "present/run_json.h"
#include "scoring/statistics.h"
#include "store/connection.h"
#include "store/run_id.h"
#include "store/run_state.h"
#include "util/json_write.h"
#include "util/utf8.h"
#include "viewer/assets.h"
#include "viewer/dashboard.h"
#include "viewer/query_string.h"
#include "viewer/question_texts.h"
#include "viewer/results_reader.h"
#include "viewer/user_access.h"
#include "viewer/viewer_state.h"

namespace olb::viewer {
namespace {

HttpReply json_reply(unsigned status, const nlohmann::ordered_json& value) {
    return {status, std::string(CONTENT_TYPE_JSON), util::to_compact_json(value, true)};
}

// The value of an integer parameter, its default when absent, or nothing
// when it is not an integer of at least 1.
std::optional<std::int64_t> positive_param(const QueryParams& params, std::string_view name,
                                           std::int64_t fallback) {
    auto it = params.find(name);
    if (it == params.end()) {
        return fallback;
    }
    auto value = parse_integer(it->second);
    if (!value || *value < 1) {
        return std::nullopt;
    }
    return value;
}

// The value of a whole-number parameter (any size), its default when
// absent, or nothing when it is not a whole number.
std::optional<WholeNumber> whole_number_param(const QueryParams& params, std::string_view name,
                                              std::int64_t fallback) {
    auto it = params.find(name);
    if (it == params.end()) {
        return WholeNumber{fallback};
    }
    return parse_whole_number(it->second);
}

// What a user without elevated access sees of a response: the text, or its
// first RESPONSE_PREVIEW_CHARS code points and "..." (kept in `cut`).
std::string_view preview_text(std::string_view text, std::string& cut) {
    const std::string_view kept = util::take_code_points(text, RESPONSE_PREVIEW_CHARS);
    if (kept.size() == text.size()) {
        return text;
    }
    cut.assign(kept);
    cut += "...";
    return cut;
}

}  // namespace

std::size_t default_reading_connections() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8);
}

HttpReply error_reply(unsigned status, std::string_view message) {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["error"] = std::string(message);
    return json_reply(status, body);
}

bool may_wait_on_platform(std::string_view method, std::string_view target) {
    const std::string_view path = split_target(target).path;
    return method == "GET" && (path == "/api/user-info" || path == "/api/responses");
}

ViewerHandler::ViewerHandler(std::filesystem::path db_path, std::size_t reading_connections)
    : db_path_(db_path),
      connections_(std::make_unique<ReadingConnections>(std::move(db_path), reading_connections)),
      intervals_(std::make_unique<IntervalCache>()) {}

HttpReply ViewerHandler::handle(std::string_view method, std::string_view target) const {
    if (method != "GET") {
        return error_reply(501, "Not implemented");
    }
    const RequestTarget parts = split_target(target);
    if (parts.path.starts_with("/api/")) {
        return handle_api(parts.path, parts.query);
    }
    if (parts.path == "/" || parts.path == "/index.html") {
        return {200, std::string(CONTENT_TYPE_HTML), std::string(get_dashboard_html())};
    }
    if (parts.path == CHART_JS_PATH) {
        return {200, std::string(CONTENT_TYPE_JAVASCRIPT), std::string(chart_js_asset())};
    }
    return error_reply(404, "Not found");
}

HttpReply ViewerHandler::handle_api(std::string_view path, std::string_view query) const {
    if (path == "/api/user-info") {
        const QueryParams params = parse_query(query);
        auto refresh = params.find("refresh");
        const bool force = refresh != params.end() && refresh->second == "true";
        return json_reply(200, load_user_info(force));
    }
    try {
        if (path == "/api/runs") {
            return runs();
        }
        if (path.starts_with("/api/runs/")) {
            return run_detail(path);
        }
        if (path == "/api/responses") {
            return responses(query);
        }
        if (path == "/api/compare") {
            return compare(query);
        }
    } catch (const SQLite::Exception& e) {
        return error_reply(500, std::string("Database error: ") + e.what());
    } catch (const store::UnusableDatabaseError& e) {
        // Something put at the path after the server started: no FIFO or
        // damaged file holds a request.
        return error_reply(500, e.what());
    }
    return error_reply(404, "Not found");
}

HttpReply ViewerHandler::runs() const {
    ResultsReader reader(*connections_);
    std::string body = "{\"runs\": [";
    bool first = true;
    for (const auto& run : reader.list_runs(MAX_LISTED_RUNS)) {
        if (!first) {
            body += ", ";
        }
        first = false;
        present::append_run_summary(
            body, run, store::run_state(db_path_, run),
            intervals_->interval(run, [&] { return reader.tier_tallies(run.id); }));
    }
    body += "]}";
    return {200, std::string(CONTENT_TYPE_JSON), std::move(body)};
}

HttpReply ViewerHandler::run_detail(std::string_view path) const {
    const auto run_id = store::parse_run_id(path.substr(path.rfind('/') + 1));
    if (!run_id) {
        return error_reply(400, "Invalid run ID");
    }
    if (!run_id->value) {
        return error_reply(200, "Run not found");  // beyond any stored id
    }
    ResultsReader reader(*connections_);
    reader.hold_snapshot();
    const auto run = reader.get_run(*run_id->value);
    if (!run) {
        return error_reply(200, "Run not found");
    }
    std::string body;
    present::append_run_detail(body, read_detail(reader, *run));
    return {200, std::string(CONTENT_TYPE_JSON), std::move(body)};
}

present::RunDetail ViewerHandler::read_detail(ResultsReader& reader, store::TestRun run) const {
    present::RunDetail detail;
    detail.counts = reader.count_verdicts(run.id);
    detail.interval = intervals_->interval(run, [&] { return reader.tier_tallies(run.id); });
    detail.usage = reader.run_usage(run);
    detail.state = store::run_state(db_path_, run);
    detail.run = std::move(run);
    return detail;
}

HttpReply ViewerHandler::compare(std::string_view query) const {
    const QueryParams params = parse_query(query);
    auto id_param = [&params](std::string_view name) -> std::optional<store::RunIdText> {
        auto it = params.find(name);
        return it == params.end() ? std::nullopt : store::parse_run_id(it->second);
    };
    const auto a = id_param("a");
    const auto b = id_param("b");
    if (!a || !b || (a->value && a->value == b->value)) {
        return error_reply(400, "Invalid run ID");
    }
    if (!a->value || !b->value) {
        return error_reply(404, "Run not found");  // beyond any stored id
    }
    // Both runs, their tallies and their answers in one snapshot, so the
    // comparison and the run objects agree even while a run is written.
    ResultsReader reader(*connections_);
    reader.hold_snapshot();
    auto run_a = reader.get_run(*a->value);
    auto run_b = reader.get_run(*b->value);
    if (!run_a || !run_b) {
        return error_reply(404, "Run not found");
    }
    present::RunComparison loaded;
    loaded.tallies_a = reader.tier_tallies(run_a->id);
    loaded.tallies_b = reader.tier_tallies(run_b->id);
    const bool same_answers = present::same_answers_by_descent(
        *run_a, *run_b, [&reader](std::int64_t id) { return reader.get_run(id); });
    loaded.a = read_detail(reader, std::move(*run_a));
    loaded.b = read_detail(reader, std::move(*run_b));
    const std::int64_t id_a = loaded.a.run.id;
    const std::int64_t id_b = loaded.b.run.id;
    present::compare_answers(loaded, reader.graded_answers(id_a), reader.graded_answers(id_b),
                             same_answers, [&] { return reader.changed_answer_texts(id_a, id_b); });
    return json_reply(200, present::comparison_json(loaded));
}

HttpReply ViewerHandler::responses(std::string_view query) const {
    const QueryParams params = parse_query(query);
    const auto run_id = params.contains("run_id")
                            ? store::parse_run_id(params.find("run_id")->second)
                            : std::optional(store::RunIdText{0});
    if (!run_id) {
        return error_reply(400, "Invalid run_id");
    }
    const auto page = positive_param(params, "page", 1);
    if (!page) {
        return error_reply(400, "Invalid page");
    }
    const auto per_page = positive_param(params, "per_page", DEFAULT_PER_PAGE);
    if (!per_page) {
        return error_reply(400, "Invalid per_page");
    }
    // A number beyond 64 bits is no stored run or tier: the page is empty.
    bool matches_nothing = !run_id->value;
    ResponseFilter filter;
    filter.run_id = run_id->value.value_or(0);
    if (params.contains("tier")) {
        const auto tier = whole_number_param(params, "tier", 0);
        if (!tier) {
            return error_reply(400, "Invalid tier");
        }
        matches_nothing = matches_nothing || !tier->value;
        filter.tier = tier->value;
    }
    if (auto verdict = params.find("verdict"); verdict != params.end()) {
        filter.verdict = verdict->second;
    }

    const bool elevated = has_elevated_access(load_user_info(false));

    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const std::int64_t offset = (*page - 1) > max / *per_page ? max : (*page - 1) * *per_page;
    if (elevated && run_id->value) {
        // The run's question texts first: the local cache, then one platform
        // request for the whole page; every item is then looked up in the
        // map alone. The connection is handed back before, so no read
        // transaction stays open while the platform is asked.
        std::optional<std::string> version;
        {
            ResultsReader reader(*connections_);
            if (auto run = reader.get_run(*run_id->value); run && !run->benchmark_version.empty()) {
                version = run->benchmark_version;
            }
        }
        if (version) {
            load_questions_for_version(*version);
            merge_question_texts(fetch_questions_from_api(*version));
        }
    }

    // The count and its page are read in one snapshot, and each item is
    // written as its row is read, as the other answers write their members:
    // a page of 400 answers builds no object and copies no text. The file is
    // opened even for a page that matches nothing, so a missing database is
    // an error answer on every page.
    std::string body = "{\"responses\": [";
    std::int64_t total = 0;
    ResultsReader reader(*connections_);
    reader.hold_snapshot();
    if (!matches_nothing) {
        total = reader.count_responses(filter);
        // About a kilobyte an item, for at most a thousand items; a longer
        // page grows the body as it goes.
        const std::int64_t expected = std::min<std::int64_t>({*per_page, total, 1000});
        body.reserve(128 + static_cast<std::size_t>(expected) * 1024);
        std::string cut;
        bool first = true;
        reader.for_each_page_response(
            filter, offset, *per_page, [&](const store::ResponseView& response) {
                if (!first) {
                    body += ", ";
                }
                first = false;
                if (elevated) {
                    auto question = lookup_question_text(std::string(response.question_id));
                    if (question && question->empty()) {
                        question.reset();
                    }
                    present::append_response_item(body, response, response.response_text, question);
                } else {
                    present::append_response_item(
                        body, response, preview_text(response.response_text, cut), std::nullopt);
                }
            });
    }
    const std::int64_t pages = total / *per_page + (total % *per_page != 0 ? 1 : 0);
    body += "], \"total\": " + std::to_string(total);
    body += ", \"page\": " + std::to_string(*page);
    body += ", \"per_page\": " + std::to_string(*per_page);
    body += ", \"pages\": " + std::to_string(pages);
    body += elevated ? ", \"has_elevated_access\": true}" : ", \"has_elevated_access\": false}";
    return {200, std::string(CONTENT_TYPE_JSON), std::move(body)};
}

}  // namespace olb::viewer
