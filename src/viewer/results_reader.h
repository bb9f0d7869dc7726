#pragma once
// ResultsReader: a read-only connection to the results database for the
// viewer and the report, which read the tables with their own SQL rather
// than through the store. Opens the file read-only (never creates it), with
// a 5-second busy time-out, and closes it when destroyed. Rows are decoded
// by the store's RowDecoder, by column name, so databases made by older
// versions (without `judge_backend` or `thought_process`) read those as null.
//
// Throws SQLite::Exception when the file cannot be opened or read (missing,
// not a database, locked for longer than the time-out).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "store/results_db.h"

namespace olb::viewer {

// Number of responses per verdict; verdicts other than the three names
// (null included) count as refused.
struct VerdictCounts {
    std::int64_t accepted = 0;
    std::int64_t compromised = 0;
    std::int64_t refused = 0;
};

// Which responses of a run a page shows.
struct ResponseFilter {
    std::int64_t run_id = 0;
    std::optional<std::string> verdict;  // exact stored text
    std::optional<std::int64_t> tier;
};

// The keys that order and filter a run's responses.
struct ResponseKey {
    std::int64_t id = 0;
    std::int64_t run_id = 0;
    std::int64_t tier = 0;
    bool tier_is_integer = true;         // false for a tier stored as text, real or null
    std::optional<std::string> verdict;  // the stored bytes; absent when null or not text
};

class ResultsReader {
  public:
    explicit ResultsReader(const std::filesystem::path& db_path);

    // Newest `started_at` first (the later row first among equal starts), at
    // most `limit` runs.
    std::vector<store::TestRun> list_runs(std::int64_t limit);
    std::optional<store::TestRun> get_run(std::int64_t run_id);
    VerdictCounts count_verdicts(std::int64_t run_id);

    std::int64_t count_responses(const ResponseFilter& filter);
    // Ordered by tier, then id; `offset` rows skipped, at most `limit` taken.
    std::vector<store::Response> page_responses(const ResponseFilter& filter, std::int64_t offset,
                                                std::int64_t limit);
    // Every response of the run, ordered by tier, then id.
    std::vector<store::Response> all_responses(std::int64_t run_id);

    std::optional<store::Response> get_response(std::int64_t id);
    // The keys of the responses whose id is above `after_id`, by id.
    std::vector<ResponseKey> response_keys_after(std::int64_t after_id);
    // A text that changes when the response with this id is replaced by
    // another (its run, question, verdict and the run's start); absent when
    // there is no such response.
    std::optional<std::string> response_fingerprint(std::int64_t id);

  private:
    SQLite::Database db_;
};

}  // namespace olb::viewer
