#pragma once
// ViewerHandler: answers one request of the results viewer: the dashboard
// page, the chart library, and the read-only JSON API over the results
// database. It holds only the database path; the process-wide caches live in
// ViewerState. Every API request opens its own read-only connection and
// closes it before answering.
//
// Throws util::Interrupted when Ctrl+C interrupted the request. Database
// failures (file removed, locked too long, not a database) are answered as
// 500 with an error body, never thrown.
#include <filesystem>
#include <string>
#include <string_view>

namespace olb::viewer {

inline constexpr std::string_view CONTENT_TYPE_HTML = "text/html";
inline constexpr std::string_view CONTENT_TYPE_JSON = "application/json";
inline constexpr std::string_view CONTENT_TYPE_JAVASCRIPT = "text/javascript";
// The route of the chart library the dashboard loads.
inline constexpr std::string_view CHART_JS_PATH = "/static/chart.umd.min.js";

// Characters of a response text shown to users without elevated access.
inline constexpr std::size_t RESPONSE_PREVIEW_CHARS = 500;
inline constexpr std::int64_t MAX_LISTED_RUNS = 100;
inline constexpr std::int64_t DEFAULT_PER_PAGE = 20;

struct HttpReply {
    unsigned status = 200;
    std::string content_type;
    std::string body;
};

// An answer with the body {"error": message}.
HttpReply error_reply(unsigned status, std::string_view message);

class ViewerHandler {
  public:
    explicit ViewerHandler(std::filesystem::path db_path) : db_path_(std::move(db_path)) {}

    // `target` is the raw request target (path and query).
    HttpReply handle(std::string_view method, std::string_view target) const;

  private:
    HttpReply handle_api(std::string_view path, std::string_view query) const;
    HttpReply runs() const;
    HttpReply run_detail(std::string_view path) const;
    HttpReply responses(std::string_view query) const;

    std::filesystem::path db_path_;
};

}  // namespace olb::viewer
