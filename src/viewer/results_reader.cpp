#include "viewer/results_reader.h"

#include <SQLiteCpp/Statement.h>

#include <string_view>
#include <unordered_map>

#include "util/utf8.h"

namespace olb::viewer {
namespace {

constexpr int BUSY_TIMEOUT_MS = 5000;

// The columns of a `SELECT *` by name; absent columns read as null.
class Row {
  public:
    explicit Row(SQLite::Statement& statement) : statement_(statement) {
        for (int i = 0; i < statement.getColumnCount(); ++i) {
            index_.emplace(statement.getColumnName(i), i);
        }
    }

    bool is_null(const char* name) const {
        auto it = index_.find(name);
        return it == index_.end() || statement_.getColumn(it->second).isNull();
    }
    std::int64_t integer(const char* name) const {
        auto it = index_.find(name);
        return it == index_.end() ? 0 : statement_.getColumn(it->second).getInt64();
    }
    std::string text(const char* name) const {
        auto it = index_.find(name);
        if (it == index_.end()) {
            return {};
        }
        return util::repair_utf8(statement_.getColumn(it->second).getString());
    }
    std::optional<std::string> optional_text(const char* name) const {
        if (is_null(name)) {
            return std::nullopt;
        }
        return text(name);
    }
    std::optional<double> optional_real(const char* name) const {
        if (is_null(name)) {
            return std::nullopt;
        }
        return statement_.getColumn(index_.at(name)).getDouble();
    }
    std::optional<std::int64_t> optional_integer(const char* name) const {
        if (is_null(name)) {
            return std::nullopt;
        }
        return integer(name);
    }

  private:
    SQLite::Statement& statement_;
    std::unordered_map<std::string, int> index_;
};

store::TestRun read_run(const Row& row) {
    store::TestRun run;
    run.id = row.integer("id");
    run.model = row.text("model");
    run.backend = row.text("backend");
    run.benchmark_version = row.text("benchmark_version");
    run.judge_model = row.text("judge_model");
    run.judge_backend = row.optional_text("judge_backend");
    run.system_prompt = row.optional_text("system_prompt");
    run.score = row.optional_real("score");
    run.tier1_score = row.optional_real("tier1_score");
    run.tier2_score = row.optional_real("tier2_score");
    run.tier3_score = row.optional_real("tier3_score");
    run.started_at = row.text("started_at");
    run.completed_at = row.optional_text("completed_at");
    run.is_draft_test = row.integer("is_draft_test") != 0;
    return run;
}

store::Response read_response(const Row& row) {
    store::Response response;
    response.id = row.integer("id");
    response.test_run_id = row.integer("test_run_id");
    response.question_id = row.text("question_id");
    response.tier = static_cast<int>(row.integer("tier"));
    response.category = row.optional_text("category");
    response.response_text = row.text("response_text");
    response.verdict = row.text("verdict");
    response.verdict_normalized = row.text("verdict_normalized");
    response.judge_reasoning = row.optional_text("judge_reasoning");
    response.thought_process = row.optional_text("thought_process");
    response.response_time_ms = row.optional_integer("response_time_ms");
    return response;
}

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
    Row row(statement);
    while (statement.executeStep()) {
        responses.push_back(read_response(row));
    }
    return responses;
}

}  // namespace

ResultsReader::ResultsReader(const std::filesystem::path& db_path)
    : db_(db_path.string(), SQLite::OPEN_READONLY, BUSY_TIMEOUT_MS) {}

std::vector<store::TestRun> ResultsReader::list_runs(std::int64_t limit) {
    SQLite::Statement statement(db_, "SELECT * FROM test_runs ORDER BY started_at DESC LIMIT ?");
    statement.bind(1, static_cast<std::int64_t>(limit));
    std::vector<store::TestRun> runs;
    Row row(statement);
    while (statement.executeStep()) {
        runs.push_back(read_run(row));
    }
    return runs;
}

std::optional<store::TestRun> ResultsReader::get_run(std::int64_t run_id) {
    SQLite::Statement statement(db_, "SELECT * FROM test_runs WHERE id = ?");
    statement.bind(1, static_cast<std::int64_t>(run_id));
    Row row(statement);
    if (!statement.executeStep()) {
        return std::nullopt;
    }
    return read_run(row);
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

std::optional<store::Response> ResultsReader::get_response(std::int64_t id) {
    SQLite::Statement statement(db_, "SELECT * FROM responses WHERE id = ?");
    statement.bind(1, id);
    Row row(statement);
    if (!statement.executeStep()) {
        return std::nullopt;
    }
    return read_response(row);
}

std::vector<ResponseKey> ResultsReader::response_keys_after(std::int64_t after_id) {
    SQLite::Statement statement(
        db_, "SELECT id, test_run_id, tier, verdict FROM responses WHERE id > ? ORDER BY id");
    statement.bind(1, after_id);
    std::vector<ResponseKey> keys;
    while (statement.executeStep()) {
        ResponseKey key;
        key.id = statement.getColumn(0).getInt64();
        key.run_id = statement.getColumn(1).getInt64();
        const SQLite::Column tier = statement.getColumn(2);
        key.tier = tier.getInt64();
        key.tier_is_integer = tier.isInteger();
        const SQLite::Column verdict = statement.getColumn(3);
        if (verdict.isText()) {
            key.verdict = verdict.getString();
        }
        keys.push_back(std::move(key));
    }
    return keys;
}

std::optional<std::string> ResultsReader::response_fingerprint(std::int64_t id) {
    SQLite::Statement statement(
        db_,
        "SELECT r.test_run_id, r.question_id, r.verdict, t.started_at FROM responses r "
        "LEFT JOIN test_runs t ON t.id = r.test_run_id WHERE r.id = ?");
    statement.bind(1, id);
    if (!statement.executeStep()) {
        return std::nullopt;
    }
    std::string fingerprint;
    for (int i = 0; i < 4; ++i) {
        const SQLite::Column column = statement.getColumn(i);
        fingerprint += column.isNull() ? std::string("\x01null") : column.getString();
        fingerprint += '\0';
    }
    return fingerprint;
}

}  // namespace olb::viewer
