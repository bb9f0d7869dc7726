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
    SQLite::Database db;
    SQLite::Transaction snapshot;  // never committed: rolled back when the reader goes
};

RunReader::RunReader(const ResultsDB& db)
    : connection_(std::make_unique<Connection>(db.connect())) {}

RunReader::~RunReader() = default;

std::optional<TestRun> RunReader::run(std::int64_t run_id) {
    SQLite::Statement select(connection_->db, "SELECT * FROM test_runs WHERE id = ?");
    select.bind(1, run_id);
    const RowDecoder row(select);
    if (!select.executeStep()) {
        return std::nullopt;
    }
    return row.run();
}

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
    SQLite::Statement select(connection_->db,
                             "SELECT question_id, tier, verdict FROM responses "
                             "WHERE test_run_id = ? ORDER BY tier, id");
    select.bind(1, run_id);
    std::vector<scoring::GradedAnswer> answers;
    while (select.executeStep()) {
        answers.push_back({util::repair_utf8(select.getColumn(0).getString()),
                           select.getColumn(1).getInt(), select.getColumn(2).getString()});
    }
    return answers;
}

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

bool RunReader::paired_answer_texts_differ(std::int64_t run_a, std::int64_t run_b) {
    // Grouped rather than joined: a join on (tier, question_id) finds its
    // partner through the (test_run_id, tier) index, a scan of the tier per
    // answer, which takes minutes for two 10,000-answer runs; one sort of
    // both runs' answers takes a fraction of a second.
    SQLite::Statement select(connection_->db,
                             "SELECT 1 FROM responses WHERE test_run_id IN (?, ?) "
                             "GROUP BY tier, question_id HAVING count(DISTINCT test_run_id) = 2 "
                             "AND count(DISTINCT response_text) > 1 LIMIT 1");
    select.bind(1, run_a);
    select.bind(2, run_b);
    return select.executeStep();
}

void RunReader::for_each_response(std::int64_t run_id,
                                  const std::function<void(Response&&)>& each) {
    SQLite::Statement select(connection_->db,
                             "SELECT * FROM responses WHERE test_run_id = ? ORDER BY tier, id");
    select.bind(1, run_id);
    const RowDecoder row(select);
    while (select.executeStep()) {
        each(row.response());
    }
}

}  // namespace olb::store
