#pragma once
// ResultsReader: a read-only connection to the results database for the
// viewer and the report, which read the tables with their own SQL rather
// than through the store. Opens the file read-only (never creates it), with
// a 5-second busy time-out, also in a directory it may not write
// (store::open_reading_connection), and closes it when destroyed. Rows are decoded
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
#include <SQLiteCpp/Transaction.h>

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

    // From here until the reader is destroyed, every read sees the file as
    // it is now (one read transaction), so a count and the page it belongs
    // to agree even while another program writes.
    void hold_snapshot();

  private:
    SQLite::Database db_;
    std::optional<SQLite::Transaction> snapshot_;
};

}  // namespace olb::viewer
