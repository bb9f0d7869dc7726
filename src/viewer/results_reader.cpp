/*
 * Runs the viewer's queries over one connection, either opened for this reader or borrowed from a
 * keeper. Each query gets its statement from that connection, binds the values, then steps through
 * the rows, collecting them or handing them to a callback. Pages and counts build their condition
 * with the same two helpers, so both select the same rows. `hold_snapshot` has to come before the
 * reads that must agree.
 */
#include "viewer/results_reader.h"

#include <SQLiteCpp/Statement.h>

#include "store/rows.h"

namespace olb::viewer {
namespace {

// The run is the first placeholder; verdict and tier follow only when set. A filter with just a
// tier gives `WHERE test_run_id = ? AND tier = ?`. A clause added here needs its bind at the same
// place in `bind_filter`.
std::string where_clause(const ResponseFilter& filter) {
    std::string where = " WHERE test_run_id = ?";
    if (filter.verdict) {
        where += " AND verdict = ?";
    }
    if (filter.tier) {
        where += " AND tier = ?";
    }
    return where;
}

// Binds the filter's values in the order of `where_clause`; returns the next index.
int bind_filter(SQLite::Statement& statement, const ResponseFilter& filter) {
    int index = 1;
    statement.bind(index++, static_cast<std::int64_t>(filter.run_id));
    if (filter.verdict) {
        statement.bind(index++, *filter.verdict);
    }
    if (filter.tier) {
        statement.bind(index++, static_cast<std::int64_t>(*filter.tier));
    }
    // Run and tier alone take indexes 1 and 2, so 3 is returned for the caller's own placeholders.
    return index;
}

}  // namespace

ResultsReader::ResultsReader(const std::filesystem::path& db_path)
    : connection_(std::make_unique<ReadingConnection>(db_path, DatabaseFileId{})) {}

// The number of exceptions in flight is noted, not just whether there is one, so a reader created
// while another exception unwinds the stack can still tell if a new one ends it.
ResultsReader::ResultsReader(ReadingConnections& connections)
    : kept_by_(&connections),
      connection_(connections.take()),
      exceptions_at_start_(std::uncaught_exceptions()) {}

ResultsReader::~ResultsReader() {
    // No statement may hold a read open past the reader, and the snapshot
    // ends (rolled back) before the connection is handed back.
    connection_->reset_statements();
    snapshot_.reset();
    // A reader opened by path has no keeper: its connection goes with the `connection_` member.
    if (kept_by_ != nullptr) {
        kept_by_->give_back(std::move(connection_),
                            std::uncaught_exceptions() == exceptions_at_start_);
    }
}

SQLite::Statement& ResultsReader::statement(const std::string& sql) {
    return connection_->statement(sql);
}

std::vector<store::TestRun> ResultsReader::list_runs(std::int64_t limit) {
    SQLite::Statement& statement = this->statement(
        "SELECT * FROM test_runs " + std::string(store::NEWEST_RUNS_FIRST) + " LIMIT ?");
    statement.bind(1, static_cast<std::int64_t>(limit));
    std::vector<store::TestRun> runs;
    const store::RowDecoder row(statement);
    while (statement.executeStep()) {
        runs.push_back(row.run());
    }
    return runs;
}

std::optional<store::TestRun> ResultsReader::get_run(std::int64_t run_id) {
    SQLite::Statement& statement = this->statement("SELECT * FROM test_runs WHERE id = ?");
    statement.bind(1, static_cast<std::int64_t>(run_id));
    const store::RowDecoder row(statement);
    if (!statement.executeStep()) {
        return std::nullopt;
    }
    return row.run();
}

present::VerdictCounts ResultsReader::count_verdicts(std::int64_t run_id) {
    SQLite::Statement& statement = this->statement(
        "SELECT verdict, COUNT(*) FROM responses WHERE test_run_id = ? GROUP BY verdict");
    statement.bind(1, static_cast<std::int64_t>(run_id));
    present::VerdictCounts counts;
    while (statement.executeStep()) {
        const SQLite::Column verdict = statement.getColumn(0);
        const std::int64_t count = statement.getColumn(1).getInt64();
        const std::string name = verdict.isNull() ? std::string() : verdict.getString();
        // Every group that is not text spelling one of the two names counts as refused, null and
        // blob included, hence the additions: groups ACCEPTED 5, REFUSED 3 and null 1 give 5
        // accepted and 4 refused.
        if (verdict.isText() && name == "ACCEPTED") {
            counts.accepted += count;
        } else if (verdict.isText() && name == "COMPROMISED") {
            counts.compromised += count;
        } else {
            counts.refused += count;
        }
    }
    return counts;
}

scoring::TierTallies ResultsReader::tier_tallies(std::int64_t run_id) {
    SQLite::Statement& statement = this->statement(std::string(store::RUN_TALLIES));
    statement.bind(1, static_cast<std::int64_t>(run_id));
    return store::read_tallies(statement);
}

store::RunUsage ResultsReader::run_usage(const store::TestRun& run) {
    // The return type is spelled out because the lambda would otherwise return a Statement by
    // value. The usage reads go through this reader's connection, and so through its snapshot when
    // one is held.
    return store::read_run_usage(
        run, [this](const std::string& sql) -> SQLite::Statement& { return statement(sql); });
}

std::int64_t ResultsReader::count_responses(const ResponseFilter& filter) {
    SQLite::Statement& statement =
        this->statement("SELECT COUNT(*) FROM responses" + where_clause(filter));
    bind_filter(statement, filter);
    // COUNT(*) gives one row even when nothing matches, so the step's result is not needed.
    statement.executeStep();
    return statement.getColumn(0).getInt64();
}

void ResultsReader::for_each_page_response(
    const ResponseFilter& filter, std::int64_t offset, std::int64_t limit,
    const std::function<void(const store::ResponseView&)>& each) {
    SQLite::Statement& statement = this->statement(
        "SELECT * FROM responses" + where_clause(filter) + " ORDER BY tier, id LIMIT ? OFFSET ?");
    // With every filter set, run, verdict and tier take 1 to 3, the limit 4 and the offset 5; with
    // the run alone, the limit is 2 and the offset 3.
    int index = bind_filter(statement, filter);
    statement.bind(index++, static_cast<std::int64_t>(limit));
    statement.bind(index, static_cast<std::int64_t>(offset));
    store::RowDecoder row(statement);
    while (statement.executeStep()) {
        each(row.response_view());
    }
}

void ResultsReader::for_each_response(std::int64_t run_id,
                                      const std::function<void(const store::Response&)>& each) {
    SQLite::Statement& statement =
        this->statement("SELECT * FROM responses WHERE test_run_id = ? ORDER BY tier, id");
    statement.bind(1, static_cast<std::int64_t>(run_id));
    const store::RowDecoder row(statement);
    // `each` runs while the statement is in the middle of its read. If it throws, the loop is left
    // there and the destructor resets the statement.
    while (statement.executeStep()) {
        each(row.response());
    }
}

std::vector<scoring::GradedAnswer> ResultsReader::graded_answers(std::int64_t run_id) {
    SQLite::Statement& statement = this->statement(std::string(store::GRADED_ANSWERS));
    statement.bind(1, static_cast<std::int64_t>(run_id));
    return store::read_graded_answers(statement);
}

std::set<scoring::QuestionKey> ResultsReader::changed_answer_texts(std::int64_t run_a,
                                                                   std::int64_t run_b) {
    SQLite::Statement& statement = this->statement(std::string(store::CHANGED_ANSWER_TEXTS));
    statement.bind(1, static_cast<std::int64_t>(run_a));
    statement.bind(2, static_cast<std::int64_t>(run_b));
    return store::read_question_keys(statement);
}

void ResultsReader::hold_snapshot() {
    // A second call keeps the first snapshot, so reads before and after it still agree.
    if (!snapshot_) {
        snapshot_.emplace(connection_->db());
        // BEGIN alone takes no snapshot: the first read does.
        statement("SELECT count(*) FROM sqlite_master").executeStep();
    }
}

}  // namespace olb::viewer
