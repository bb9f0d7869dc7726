#pragma once
// ViewerHandler: answers one request of the results viewer: the dashboard
// page, the chart library, and the read-only JSON API over the results
// database. It holds the database path and the read-only connections its
// requests take in turn (ReadingConnections: what a request reads is what
// the file holds at that moment); the process-wide caches live in
// ViewerState. Every API request reads in one snapshot and hands its
// connection back before answering. Safe to call from several threads.
//
// Throws util::Interrupted when Ctrl+C interrupted the request. Database
// failures (file removed, locked too long, not a database) are answered as
// 500 with an error body, never thrown.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "present/run_json.h"
#include "viewer/interval_cache.h"
#include "viewer/reading_connections.h"
#include "viewer/results_reader.h"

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
// Requests reading the database at once: one per processor, from 2 to 8.
// Reading a page and writing its answer is processor work, so more at once
// only share the processors and draw out every answer (measured in
// bench/README.md, "The reading bound applied").
std::size_t default_reading_connections();

struct HttpReply {
    unsigned status = 200;
    std::string content_type;
    std::string body;
};

// An answer with the body {"error": message}.
HttpReply error_reply(unsigned status, std::string_view message);

// True for the requests that may wait on the platform: the user info, and
// a responses page (the user info, then the question texts). The server
// answers them on threads of their own, so they never hold up the rest.
bool may_wait_on_platform(std::string_view method, std::string_view target);

class ViewerHandler {
  public:
    // At most `reading_connections` requests read the database at once
    // (ReadingConnections), and as many connections stay open between them.
    explicit ViewerHandler(std::filesystem::path db_path,
                           std::size_t reading_connections = default_reading_connections());

    // `target` is the raw request target (path and query).
    HttpReply handle(std::string_view method, std::string_view target) const;

  private:
    HttpReply handle_api(std::string_view path, std::string_view query) const;
    HttpReply runs() const;
    HttpReply run_detail(std::string_view path) const;
    HttpReply responses(std::string_view query) const;
    HttpReply compare(std::string_view query) const;
    // A run's detail as /api/runs/N and both runs of /api/compare show it.
    present::RunDetail read_detail(ResultsReader& reader, store::TestRun run) const;

    // Where the runs' lock files are, to tell a run being written.
    std::filesystem::path db_path_;
    // Internally locked: the handler's requests share them.
    std::unique_ptr<ReadingConnections> connections_;
    std::unique_ptr<IntervalCache> intervals_;
};

}  // namespace olb::viewer
