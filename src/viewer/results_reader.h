#pragma once
// ResultsReader: a read-only connection to the results database for the
// viewer and the report, which read the tables with their own SQL rather
// than through the store. Opens the file read-only (never creates it), with
// a 5-second busy time-out, also in a directory it may not write
// (store::open_reading_connection), and closes it when destroyed; or takes
// a connection kept by ReadingConnections and hands it back when destroyed.
// Each statement is prepared once per connection. Rows are decoded
// by the store's RowDecoder, by column name, so databases made by older
// versions (without `judge_backend` or `thought_process`) read those as null.
//
// Throws SQLite::Exception when the file cannot be opened or read (missing,
// not a database, locked for longer than the time-out).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "present/run_json.h"
#include "scoring/statistics.h"
#include "store/results_db.h"
#include "store/rows.h"
#include "store/run_usage.h"
#include "viewer/reading_connections.h"

namespace olb::viewer {

// Which responses of a run a page shows.
struct ResponseFilter {
    std::int64_t run_id = 0;
    std::optional<std::string> verdict;  // exact stored text
    std::optional<std::int64_t> tier;
};

class ResultsReader {
  public:
    explicit ResultsReader(const std::filesystem::path& db_path);
    explicit ResultsReader(ReadingConnections& connections);
    ~ResultsReader();
    ResultsReader(const ResultsReader&) = delete;
    ResultsReader& operator=(const ResultsReader&) = delete;

    // Newest `started_at` first (the later row first among equal starts), at
    // most `limit` runs.
    std::vector<store::TestRun> list_runs(std::int64_t limit);
    std::optional<store::TestRun> get_run(std::int64_t run_id);
    present::VerdictCounts count_verdicts(std::int64_t run_id);
    // The verdict tallies of the run's answers per tier.
    scoring::TierTallies tier_tallies(std::int64_t run_id);
    // The run's tokens and times (store::read_run_usage); a file without
    // the usage columns reads them as null.
    store::RunUsage run_usage(const store::TestRun& run);

    std::int64_t count_responses(const ResponseFilter& filter);
    // The responses of a page, ordered by tier, then id, `offset` rows
    // skipped, at most `limit` taken, handed to `each` one at a time as
    // views into the row (valid during the call only).
    void for_each_page_response(const ResponseFilter& filter, std::int64_t offset,
                                std::int64_t limit,
                                const std::function<void(const store::ResponseView&)>& each);
    // Every response of the run, ordered by tier, then id, handed to `each`
    // one at a time (none is kept).
    void for_each_response(std::int64_t run_id,
                           const std::function<void(const store::Response&)>& each);
    // Question id, tier, verdict and whether the judgement failed of every
    // answer of the run, ordered by tier, then id (store::GRADED_ANSWERS).
    std::vector<scoring::GradedAnswer> graded_answers(std::int64_t run_id);
    // The questions both runs answered with different answer texts
    // (store::CHANGED_ANSWER_TEXTS).
    std::set<scoring::QuestionKey> changed_answer_texts(std::int64_t run_a, std::int64_t run_b);

    // From here until the reader is destroyed, every read sees the file as
    // it is now (one read transaction), so a count and the page it belongs
    // to agree even while another program writes.
    void hold_snapshot();

  private:
    SQLite::Statement& statement(const std::string& sql);

    ReadingConnections* kept_by_ = nullptr;
    std::unique_ptr<ReadingConnection> connection_;
    std::optional<SQLite::Transaction> snapshot_;
    int exceptions_at_start_ = 0;  // a reader ended by an exception is not handed back
};

}  // namespace olb::viewer
