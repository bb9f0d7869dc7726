/*
 * Reads runs and their answers over one connection that stays inside a single read transaction for
 * as long as the reader lives, so the results of successive calls agree with one another even if a
 * run is being written meanwhile. Each method prepares its own statement and binds its run ids,
 * then decodes the rows itself or through the helpers of rows.h.
 */
#include "store/run_reader.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include "store/rows.h"
#include "util/utf8.h"

namespace olb::store {

struct RunReader::Connection {
    explicit Connection(SQLite::Database&& opened) : db(std::move(opened)), snapshot(db) {
        // BEGIN alone takes no snapshot: the first read does.
        db.execAndGet("SELECT count(*) FROM sqlite_master");
    }
    // Must be declared before `snapshot`: the transaction starts on this connection and has to be
    // rolled back before the connection closes.
    SQLite::Database db;
    SQLite::Transaction snapshot;  // never committed: rolled back when the reader goes
};

RunReader::RunReader(const ResultsDB& db)
    : connection_(std::make_unique<Connection>(db.connect())) {}

// Defined here because destroying connection_ needs the complete Connection type.
RunReader::~RunReader() = default;

std::optional<TestRun> RunReader::run(std::int64_t run_id) {
    SQLite::Statement select(connection_->db, "SELECT * FROM test_runs WHERE id = ?");
    select.bind(1, run_id);
    // Can be built before the first step, since a prepared statement already knows its column
    // names.
    const RowDecoder row(select);
    if (!select.executeStep()) {
        return std::nullopt;
    }
    return row.run();
}

// The query sets no order, so callers must not rely on the order of the verdicts.
std::vector<TierVerdict> RunReader::verdicts(std::int64_t run_id) {
    SQLite::Statement select(connection_->db,
                             "SELECT tier, verdict FROM responses WHERE test_run_id = ?");
    select.bind(1, run_id);
    std::vector<TierVerdict> verdicts;
    while (select.executeStep()) {
        verdicts.push_back({select.getColumn(0).getInt(), select.getColumn(1).getString()});
    }
    return verdicts;
}

scoring::TierTallies RunReader::tallies(std::int64_t run_id) {
    SQLite::Statement select(connection_->db, std::string(RUN_TALLIES));
    select.bind(1, run_id);
    return read_tallies(select);
}

std::vector<scoring::GradedAnswer> RunReader::graded_answers(std::int64_t run_id) {
    SQLite::Statement select(connection_->db, std::string(GRADED_ANSWERS));
    select.bind(1, run_id);
    return read_graded_answers(select);
}

// Of several repeated questions, gives the one whose first answer was stored earliest. With
// answers q2, q1, q1, q2 under ids 1 to 4, min(id) is 1 for q2 and 2 for q1, so q2 is returned.
std::optional<std::string> RunReader::question_answered_twice(std::int64_t run_id) {
    SQLite::Statement select(connection_->db,
                             "SELECT question_id FROM responses WHERE test_run_id = ? "
                             "GROUP BY question_id HAVING count(*) > 1 ORDER BY min(id) LIMIT 1");
    select.bind(1, run_id);
    if (!select.executeStep()) {
        return std::nullopt;
    }
    return util::repair_utf8(select.getColumn(0).getString());
}

std::set<scoring::QuestionKey> RunReader::changed_answer_texts(std::int64_t run_a,
                                                               std::int64_t run_b) {
    // Passing the same run twice gives an empty set, because the query asks for two distinct run
    // ids per question.
    SQLite::Statement select(connection_->db, std::string(CHANGED_ANSWER_TEXTS));
    select.bind(1, run_a);
    select.bind(2, run_b);
    return read_question_keys(select);
}

void RunReader::for_each_response(std::int64_t run_id,
                                  const std::function<void(Response&&)>& each) {
    SQLite::Statement select(connection_->db,
                             "SELECT * FROM responses WHERE test_run_id = ? ORDER BY tier, id");
    select.bind(1, run_id);
    // One decoder serves all rows: it looks up the names once and reads whichever row the
    // statement stands on.
    const RowDecoder row(select);
    while (select.executeStep()) {
        // Hands over each response as a temporary the callback may move from, so only one row is
        // held here at a time.
        each(row.response());
    }
}

}  // namespace olb::store
