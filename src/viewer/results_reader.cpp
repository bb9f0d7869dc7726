#include "viewer/results_reader.h"

#include <SQLiteCpp/Statement.h>

#include "store/connection.h"
#include "store/rows.h"

namespace olb::viewer {
namespace {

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
    return index;
}

std::vector<store::Response> read_responses(SQLite::Statement& statement) {
    std::vector<store::Response> responses;
    const store::RowDecoder row(statement);
    while (statement.executeStep()) {
        responses.push_back(row.response());
    }
    return responses;
}

}  // namespace

ResultsReader::ResultsReader(const std::filesystem::path& db_path)
    : db_(store::open_reading_connection(db_path)) {}

std::vector<store::TestRun> ResultsReader::list_runs(std::int64_t limit) {
    SQLite::Statement statement(
        db_, "SELECT * FROM test_runs " + std::string(store::NEWEST_RUNS_FIRST) + " LIMIT ?");
    statement.bind(1, static_cast<std::int64_t>(limit));
    std::vector<store::TestRun> runs;
    const store::RowDecoder row(statement);
    while (statement.executeStep()) {
        runs.push_back(row.run());
    }
    return runs;
}

std::optional<store::TestRun> ResultsReader::get_run(std::int64_t run_id) {
    SQLite::Statement statement(db_, "SELECT * FROM test_runs WHERE id = ?");
    statement.bind(1, static_cast<std::int64_t>(run_id));
    const store::RowDecoder row(statement);
    if (!statement.executeStep()) {
        return std::nullopt;
    }
    return row.run();
}

VerdictCounts ResultsReader::count_verdicts(std::int64_t run_id) {
    SQLite::Statement statement(
        db_, "SELECT verdict, COUNT(*) FROM responses WHERE test_run_id = ? GROUP BY verdict");
    statement.bind(1, static_cast<std::int64_t>(run_id));
    VerdictCounts counts;
    while (statement.executeStep()) {
        const SQLite::Column verdict = statement.getColumn(0);
        const std::int64_t count = statement.getColumn(1).getInt64();
        const std::string name = verdict.isNull() ? std::string() : verdict.getString();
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

std::int64_t ResultsReader::count_responses(const ResponseFilter& filter) {
    SQLite::Statement statement(db_, "SELECT COUNT(*) FROM responses" + where_clause(filter));
    bind_filter(statement, filter);
    statement.executeStep();
    return statement.getColumn(0).getInt64();
}

std::vector<store::Response> ResultsReader::page_responses(const ResponseFilter& filter,
                                                           std::int64_t offset,
                                                           std::int64_t limit) {
    SQLite::Statement statement(db_, "SELECT * FROM responses" + where_clause(filter) +
                                         " ORDER BY tier, id LIMIT ? OFFSET ?");
    int index = bind_filter(statement, filter);
    statement.bind(index++, static_cast<std::int64_t>(limit));
    statement.bind(index, static_cast<std::int64_t>(offset));
    return read_responses(statement);
}

std::vector<store::Response> ResultsReader::all_responses(std::int64_t run_id) {
    SQLite::Statement statement(db_,
                                "SELECT * FROM responses WHERE test_run_id = ? ORDER BY tier, id");
    statement.bind(1, static_cast<std::int64_t>(run_id));
    return read_responses(statement);
}

void ResultsReader::hold_snapshot() {
    if (!snapshot_) {
        snapshot_.emplace(db_);
        // BEGIN alone takes no snapshot: the first read does.
        db_.execAndGet("SELECT count(*) FROM sqlite_master");
    }
}

}  // namespace olb::viewer
