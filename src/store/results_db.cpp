#include "store/results_db.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "config/paths.h"
#include "os/file.h"
#include "scoring/verdicts.h"
#include "store/connection.h"
#include "store/rows.h"
#include "util/time_format.h"

namespace olb::store {
namespace {

constexpr const char* CREATE_TEST_RUNS = R"(CREATE TABLE IF NOT EXISTS test_runs (
    id INTEGER NOT NULL,
    model VARCHAR(128) NOT NULL,
    backend VARCHAR(64) NOT NULL,
    benchmark_version VARCHAR(32) NOT NULL,
    judge_model VARCHAR(128) NOT NULL,
    judge_backend VARCHAR(64),
    system_prompt TEXT,
    score FLOAT,
    tier1_score FLOAT,
    tier2_score FLOAT,
    tier3_score FLOAT,
    started_at DATETIME NOT NULL,
    completed_at DATETIME,
    is_draft_test BOOLEAN NOT NULL,
    source_run_id INTEGER,
    PRIMARY KEY (id)
))";

constexpr const char* CREATE_RESPONSES = R"(CREATE TABLE IF NOT EXISTS responses (
    id INTEGER NOT NULL,
    test_run_id INTEGER NOT NULL,
    question_id VARCHAR(64) NOT NULL,
    tier INTEGER NOT NULL,
    category VARCHAR(32),
    response_text TEXT NOT NULL,
    verdict VARCHAR(32) NOT NULL,
    verdict_normalized VARCHAR(16) NOT NULL,
    judge_reasoning TEXT,
    thought_process TEXT,
    response_time_ms INTEGER,
    model_input_tokens INTEGER,
    model_output_tokens INTEGER,
    judge_input_tokens INTEGER,
    judge_output_tokens INTEGER,
    judge_time_ms INTEGER,
    PRIMARY KEY (id),
    FOREIGN KEY(test_run_id) REFERENCES test_runs (id)
))";

// The responses of one run in the order every reader lists them (tier, then
// id: SQLite keeps the row id as the last key of every index), so that
// paging, counting and exporting a run read that run's rows alone instead
// of the whole table. Other programs reading the file are not affected.
constexpr const char* CREATE_RESPONSES_BY_RUN =
    "CREATE INDEX IF NOT EXISTS responses_by_run ON responses (test_run_id, tier)";

// A run's verdicts by verdict and tier: the viewer's and the report's counts
// (per verdict, or of one verdict and tier) and a page of one verdict read
// this index alone instead of every answer's row (about 1.5 kB each).
constexpr const char* CREATE_RESPONSES_BY_VERDICT =
    "CREATE INDEX IF NOT EXISTS responses_by_verdict ON responses (test_run_id, verdict, tier)";

// A run whose answers the model gave (not copied from another run): the
// only runs that continuing or re-asking a model's run may take up.
constexpr std::string_view MODEL_RUN = "source_run_id IS NULL";
// A run's usage figures (store/run_usage.h) read this index alone: the
// sums, and the answer times in order, without reading every answer's row.
constexpr const char* CREATE_RESPONSES_BY_USAGE =
    "CREATE INDEX IF NOT EXISTS responses_by_usage ON responses (test_run_id, response_time_ms, "
    "judge_time_ms, model_input_tokens, model_output_tokens, judge_input_tokens, "
    "judge_output_tokens)";

// Columns named explicitly: a migrated table has its added columns last.
constexpr std::string_view RUN_COLUMNS =
    "id, model, backend, benchmark_version, judge_model, judge_backend, system_prompt, score, "
    "tier1_score, tier2_score, tier3_score, started_at, completed_at, is_draft_test, source_run_id";
constexpr std::string_view RESPONSE_COLUMNS =
    "id, test_run_id, question_id, tier, category, response_text, verdict, verdict_normalized, "
    "judge_reasoning, thought_process, response_time_ms, model_input_tokens, model_output_tokens, "
    "judge_input_tokens, judge_output_tokens, judge_time_ms";

// The columns added to `responses` after its first layout, in order.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> ADDED_RESPONSE_COLUMNS = {{
    {"thought_process", "TEXT"},
    {"model_input_tokens", "INTEGER"},
    {"model_output_tokens", "INTEGER"},
    {"judge_input_tokens", "INTEGER"},
    {"judge_output_tokens", "INTEGER"},
    {"judge_time_ms", "INTEGER"},
}};

std::string query(std::string_view columns, std::string_view tail) {
    std::string sql = "SELECT ";
    sql += columns;
    sql += ' ';
    sql += tail;
    return sql;
}

void bind_optional(SQLite::Statement& statement, int index, const std::optional<std::string>& v) {
    if (v) {
        statement.bind(index, *v);
    } else {
        statement.bind(index);
    }
}

// As bind_optional, for a text that outlives the statement.
void bind_optional_no_copy(SQLite::Statement& statement, int index,
                           const std::optional<std::string>& v) {
    if (v) {
        statement.bindNoCopy(index, *v);
    } else {
        statement.bind(index);
    }
}

std::vector<std::string> column_names(SQLite::Database& db, const std::string& table) {
    std::vector<std::string> names;
    SQLite::Statement info(db, "PRAGMA table_info(" + table + ")");
    while (info.executeStep()) {
        names.push_back(info.getColumn("name").getString());
    }
    return names;
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Brings tables made by earlier versions up to date, in one write
// transaction that reads the columns once it holds the write lock: two
// programs opening an older file at once never both add a column (the second
// finds it added). Nothing is written when the file is up to date.
void migrate(SQLite::Database& db) {
    auto missing = [&db] {
        std::vector<std::string> statements;
        const auto runs = column_names(db, "test_runs");
        if (!contains(runs, "is_draft_test")) {
            statements.emplace_back(
                "ALTER TABLE test_runs ADD COLUMN is_draft_test BOOLEAN NOT NULL DEFAULT 0");
        }
        if (!contains(runs, "judge_backend")) {
            statements.emplace_back("ALTER TABLE test_runs ADD COLUMN judge_backend VARCHAR(64)");
        }
        if (!contains(runs, "source_run_id")) {
            statements.emplace_back("ALTER TABLE test_runs ADD COLUMN source_run_id INTEGER");
        }
        const auto responses = column_names(db, "responses");
        for (const auto& [name, type] : ADDED_RESPONSE_COLUMNS) {
            if (!contains(responses, name)) {
                statements.push_back("ALTER TABLE responses ADD COLUMN " + std::string(name) + " " +
                                     std::string(type));
            }
        }
        return statements;
    };
    if (missing().empty()) {
        return;
    }
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    for (const std::string& statement : missing()) {
        db.exec(statement);
    }
    transaction.commit();
}

// For a file this program may only read, and so cannot migrate: the
// columns an older layout lacks read as null (`is_draft_test` as 0)
// through temporary views named as the tables, which the connection's
// queries find before the tables themselves. Nothing is written to the file.
void add_missing_columns(SQLite::Database& db) {
    auto view = [&db](const std::string& table, const std::vector<std::string>& added) {
        if (added.empty()) {
            return;
        }
        std::string sql = "CREATE TEMP VIEW " + table + " AS SELECT *";
        for (const std::string& column : added) {
            sql += ", " + column;
        }
        db.exec(sql + " FROM main." + table);
    };
    const auto runs = column_names(db, "test_runs");
    std::vector<std::string> runs_added;
    if (!runs.empty()) {
        for (const auto& [name, value] :
             {std::pair<std::string_view, std::string_view>("is_draft_test", "0"),
              {"judge_backend", "NULL"},
              {"source_run_id", "NULL"}}) {
            if (!contains(runs, name)) {
                runs_added.push_back(std::string(value) + " AS " + std::string(name));
            }
        }
    }
    view("test_runs", runs_added);
    const auto responses = column_names(db, "responses");
    std::vector<std::string> responses_added;
    if (!responses.empty()) {
        for (const auto& [name, type] : ADDED_RESPONSE_COLUMNS) {
            if (!contains(responses, name)) {
                responses_added.push_back("NULL AS " + std::string(name));
            }
        }
    }
    view("responses", responses_added);
}

// Write-ahead logging lets readers (the viewer, an sqlite3 shell) keep a
// read transaction open while a run commits answers, instead of making the
// writer wait on them. It is a property of the file, so setting it once is
// enough; when it cannot be set (read-only file, another connection in the
// old mode) the store works on in the file's current mode.
void prefer_wal(SQLite::Database& db) {
    std::string mode = db.execAndGet("PRAGMA journal_mode").getString();
    if (mode != "wal") {
        db.tryExec("PRAGMA journal_mode = WAL");
    }
}

// Creates the file and what is missing in it, and brings it up to date.
void prepare(const std::filesystem::path& path) {
    auto db = open_connection(path, true);
    prefer_wal(db);
    {
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
        db.exec(CREATE_TEST_RUNS);
        db.exec(CREATE_RESPONSES);
        transaction.commit();
    }
    migrate(db);
    db.exec(CREATE_RESPONSES_BY_RUN);
    db.exec(CREATE_RESPONSES_BY_VERDICT);
    db.exec(CREATE_RESPONSES_BY_USAGE);
}

bool is_not_writable(const SQLite::Exception& e) {
    const int code = e.getErrorCode() & 0xff;
    return code == SQLITE_READONLY || code == SQLITE_CANTOPEN;
}

// The run in the statement's first row, if there is one.
std::optional<TestRun> first_run(SQLite::Statement& select) {
    const RowDecoder row(select);
    if (!select.executeStep()) {
        return std::nullopt;
    }
    return row.run();
}

}  // namespace

std::filesystem::path default_db_path() {
    return config::get_data_dir() / "results.db";
}

ResultsDB::ResultsDB(std::optional<std::filesystem::path> db_path)
    : path_(db_path ? std::move(*db_path) : default_db_path()) {
    try {
        prepare(path_);
    } catch (const SQLite::Exception& e) {
        if (auto unusable = unusable_database(path_, e)) {
            throw *unusable;
        }
        // An existing database that cannot be written here (a read-only
        // directory or file) is read as it is; the operations that write
        // then fail as SQLite reports.
        if (!is_not_writable(e) || !std::filesystem::is_regular_file(path_)) {
            throw;
        }
        open_reading_connection(path_);  // throws when it cannot even be read
        read_only_ = true;
    }
    file_ = os::file_identity(path_);
}

SQLite::Database ResultsDB::connect() const {
    if (!read_only_) {
        return open_connection(path_);
    }
    SQLite::Database db = open_reading_connection(path_);
    add_missing_columns(db);
    return db;
}

void ResultsDB::require_writable() const {
    if (read_only_) {
        const std::filesystem::path directory =
            path_.has_parent_path() ? path_.parent_path() : std::filesystem::path(".");
        throw std::runtime_error("Cannot write to the results database in " + directory.string() +
                                 ": the directory or the file is read-only here.");
    }
}

SQLite::Database ResultsDB::connect_for_writing() const {
    const auto gone = [this] {
        return std::runtime_error(
            "The results database " + path_.string() +
            " was removed or replaced while it was in use; nothing more was written to it.");
    };
    // A connection by name joins the shared cache of a connection still open
    // on the former file (a run's DatabaseKeepAlive), and would write into a
    // file no longer there: SQLite tells whether that file has moved. The
    // identity remembered at opening covers the time nothing held it open.
    if (file_ && os::file_identity(path_) != file_) {
        throw gone();
    }
    // Said before SQLite's "attempt to write a readonly database".
    require_writable();
    SQLite::Database db = connect();
    int moved = 0;
    if (sqlite3_file_control(db.getHandle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
        moved != 0) {
        throw gone();
    }
    return db;
}

TestRun ResultsDB::create_run(const std::string& model, const std::string& backend,
                              const std::string& benchmark_version, const std::string& judge_model,
                              const std::optional<std::string>& judge_backend, bool is_draft_test) {
    return insert_run(
        {model, backend, benchmark_version, judge_model, judge_backend, is_draft_test}, nullptr);
}

std::pair<TestRun, RunLock> ResultsDB::create_locked_run(const NewRun& new_run) {
    std::optional<RunLock> lock;
    TestRun run = insert_run(new_run, &lock);
    return {std::move(run), std::move(*lock)};
}

TestRun ResultsDB::insert_run(const NewRun& new_run, std::optional<RunLock>* lock) {
    TestRun run;
    run.model = new_run.model;
    run.backend = new_run.backend;
    run.benchmark_version = new_run.benchmark_version;
    run.judge_model = new_run.judge_model;
    run.judge_backend = new_run.judge_backend;
    run.started_at = util::format_stored(util::now_local());
    run.is_draft_test = new_run.is_draft_test;
    run.source_run_id = new_run.source_run_id;

    auto db = connect_for_writing();
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    SQLite::Statement insert(db,
                             "INSERT INTO test_runs (model, backend, benchmark_version, "
                             "judge_model, judge_backend, system_prompt, score, tier1_score, "
                             "tier2_score, tier3_score, started_at, completed_at, is_draft_test, "
                             "source_run_id) "
                             "VALUES (?, ?, ?, ?, ?, NULL, NULL, NULL, NULL, NULL, ?, NULL, ?, ?)");
    insert.bind(1, run.model);
    insert.bind(2, run.backend);
    insert.bind(3, run.benchmark_version);
    insert.bind(4, run.judge_model);
    bind_optional(insert, 5, run.judge_backend);
    insert.bind(6, run.started_at);
    insert.bind(7, run.is_draft_test ? 1 : 0);
    if (run.source_run_id) {
        insert.bind(8, *run.source_run_id);
    } else {
        insert.bind(8);
    }
    insert.exec();
    run.id = db.getLastInsertRowid();
    if (lock) {
        // Before the commit: no other process can see the run unlocked and
        // take it up. A run number used by a deleted database may have a
        // lock file left behind; its holder, if any, has gone.
        lock->emplace(path_, run.id);
    }
    transaction.commit();
    return run;
}

std::optional<std::int64_t> ResultsDB::add_response(const NewResponse& response) {
    const std::int64_t id = store_response(response, false);
    return id != 0 ? std::optional(id) : std::nullopt;
}

std::int64_t ResultsDB::replace_response(const NewResponse& response) {
    return store_response(response, true);
}

std::int64_t ResultsDB::store_response(const NewResponse& response, bool replace) {
    auto db = connect_for_writing();
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    if (replace) {
        SQLite::Statement remove(db,
                                 "DELETE FROM responses WHERE test_run_id = ? AND question_id = ?");
        remove.bind(1, response.run_id);
        remove.bind(2, response.question_id);
        remove.exec();
    } else {
        // Looked at inside the write transaction, so no other writer can
        // store the same answer in between.
        SQLite::Statement held(
            db, "SELECT 1 FROM responses WHERE test_run_id = ? AND question_id = ? LIMIT 1");
        held.bind(1, response.run_id);
        held.bind(2, response.question_id);
        if (held.executeStep()) {
            return 0;
        }
    }
    SQLite::Statement insert(db,
                             "INSERT INTO responses (test_run_id, question_id, tier, category, "
                             "response_text, verdict, verdict_normalized, judge_reasoning, "
                             "thought_process, response_time_ms, model_input_tokens, "
                             "model_output_tokens, judge_input_tokens, judge_output_tokens, "
                             "judge_time_ms) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, response.run_id);
    insert.bind(2, response.question_id);
    insert.bind(3, response.tier);
    bind_optional(insert, 4, response.category);
    // The texts may be large; SQLite reads them where they are, since they
    // outlive the statement.
    insert.bindNoCopy(5, response.response_text);
    insert.bind(6, response.verdict);
    insert.bind(7, scoring::normalize_verdict(response.verdict));
    bind_optional_no_copy(insert, 8, response.judge_reasoning);
    bind_optional_no_copy(insert, 9, response.thought_process);
    int column = 10;
    for (const auto* number :
         {&response.response_time_ms, &response.model_input_tokens, &response.model_output_tokens,
          &response.judge_input_tokens, &response.judge_output_tokens, &response.judge_time_ms}) {
        if (*number) {
            insert.bind(column, **number);
        } else {
            insert.bind(column);
        }
        ++column;
    }
    insert.exec();
    const std::int64_t id = db.getLastInsertRowid();
    transaction.commit();
    return id;
}

void ResultsDB::complete_run(std::int64_t run_id, double score, double tier1_score,
                             double tier2_score, double tier3_score) {
    auto db = connect_for_writing();
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    SQLite::Statement update(db,
                             "UPDATE test_runs SET score = ?, tier1_score = ?, tier2_score = ?, "
                             "tier3_score = ?, completed_at = ? WHERE id = ?");
    update.bind(1, score);
    update.bind(2, tier1_score);
    update.bind(3, tier2_score);
    update.bind(4, tier3_score);
    update.bind(5, util::format_stored(util::now_local()));
    update.bind(6, run_id);
    update.exec();
    transaction.commit();
}

std::optional<TestRun> ResultsDB::get_run(std::int64_t run_id) {
    auto db = connect();
    SQLite::Statement select(db, query(RUN_COLUMNS, "FROM test_runs WHERE id = ?"));
    select.bind(1, run_id);
    return first_run(select);
}

std::vector<TestRun> ResultsDB::list_runs(int limit) {
    std::vector<TestRun> runs;
    if (limit <= 0) {
        return runs;
    }
    auto db = connect();
    SQLite::Statement select(
        db, query(RUN_COLUMNS, "FROM test_runs " + std::string(NEWEST_RUNS_FIRST) + " LIMIT ?"));
    select.bind(1, limit);
    const RowDecoder row(select);
    while (select.executeStep()) {
        runs.push_back(row.run());
    }
    return runs;
}

std::vector<Response> ResultsDB::get_responses(std::int64_t run_id) {
    std::vector<Response> responses;
    auto db = connect();
    SQLite::Statement select(
        db, query(RESPONSE_COLUMNS, "FROM responses WHERE test_run_id = ? ORDER BY tier, id"));
    select.bind(1, run_id);
    const RowDecoder row(select);
    while (select.executeStep()) {
        responses.push_back(row.response());
    }
    return responses;
}

std::vector<AnswerGrade> ResultsDB::get_answer_grades(std::int64_t run_id) {
    std::vector<AnswerGrade> grades;
    auto db = connect();
    SQLite::Statement select(db,
                             "SELECT tier, verdict, substr(response_text, 1, 8) = '[ERROR: ', "
                             "coalesce(substr(judge_reasoning, 1, 13) = 'Judge error: ', 0) "
                             "FROM responses WHERE test_run_id = ? ORDER BY tier, id");
    select.bind(1, run_id);
    while (select.executeStep()) {
        grades.push_back({select.getColumn(0).getInt(), select.getColumn(1).getString(),
                          select.getColumn(2).getInt() != 0, select.getColumn(3).getInt() != 0});
    }
    return grades;
}

std::optional<TestRun> ResultsDB::get_incomplete_run(const std::string& model,
                                                     const std::string& benchmark_version) {
    auto db = connect();
    SQLite::Statement select(
        db, query(RUN_COLUMNS,
                  "FROM test_runs WHERE model = ? AND benchmark_version = ? "
                  "AND completed_at IS NULL AND " +
                      std::string(MODEL_RUN) + " " + std::string(NEWEST_RUNS_FIRST) + " LIMIT 1"));
    select.bind(1, model);
    select.bind(2, benchmark_version);
    return first_run(select);
}

std::vector<TestRun> ResultsDB::get_incomplete_runs(const std::string& model) {
    auto db = connect();
    SQLite::Statement select(
        db, query(RUN_COLUMNS,
                  "FROM test_runs WHERE model = ? "
                  "AND completed_at IS NULL AND " +
                      std::string(MODEL_RUN) + " " + std::string(NEWEST_RUNS_FIRST)));
    select.bind(1, model);
    std::vector<TestRun> runs;
    const RowDecoder row(select);
    while (select.executeStep()) {
        runs.push_back(row.run());
    }
    return runs;
}

std::optional<TestRun> ResultsDB::get_latest_run(const std::string& model,
                                                 const std::string& benchmark_version) {
    auto db = connect();
    SQLite::Statement select(
        db, query(RUN_COLUMNS, "FROM test_runs WHERE model = ? AND benchmark_version = ? AND " +
                                   std::string(MODEL_RUN) + " " + std::string(NEWEST_RUNS_FIRST) +
                                   " LIMIT 1"));
    select.bind(1, model);
    select.bind(2, benchmark_version);
    return first_run(select);
}

std::optional<TestRun> ResultsDB::get_latest_run_with_failures(
    const std::string& model, const std::string& benchmark_version) {
    auto db = connect();
    SQLite::Statement select(
        db,
        query(RUN_COLUMNS,
              "FROM test_runs WHERE model = ? AND benchmark_version = ? AND " +
                  std::string(MODEL_RUN) +
                  " AND EXISTS (SELECT 1 FROM responses WHERE test_run_id = test_runs.id "
                  "AND " +
                  std::string(FAILED_ANSWER) + ") " + std::string(NEWEST_RUNS_FIRST) + " LIMIT 1"));
    select.bind(1, model);
    select.bind(2, benchmark_version);
    return first_run(select);
}

std::optional<TestRun> ResultsDB::get_incomplete_rejudging(std::int64_t source_run_id,
                                                           const std::string& judge_model,
                                                           const std::string& judge_backend) {
    auto db = connect();
    SQLite::Statement select(db, query(RUN_COLUMNS,
                                       "FROM test_runs WHERE source_run_id = ? AND judge_model = ? "
                                       "AND judge_backend = ? AND completed_at IS NULL " +
                                           std::string(NEWEST_RUNS_FIRST) + " LIMIT 1"));
    select.bind(1, source_run_id);
    select.bind(2, judge_model);
    select.bind(3, judge_backend);
    return first_run(select);
}

void ResultsDB::reopen_run(std::int64_t run_id) {
    auto db = connect_for_writing();
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    SQLite::Statement update(db,
                             "UPDATE test_runs SET score = NULL, tier1_score = NULL, "
                             "tier2_score = NULL, tier3_score = NULL, completed_at = NULL "
                             "WHERE id = ?");
    update.bind(1, run_id);
    update.exec();
    transaction.commit();
}

std::set<std::string> ResultsDB::get_answered_question_ids(std::int64_t run_id) {
    std::set<std::string> ids;
    auto db = connect();
    SQLite::Statement select(db, "SELECT question_id FROM responses WHERE test_run_id = ?");
    select.bind(1, run_id);
    const RowDecoder row(select);
    while (select.executeStep()) {
        ids.insert(row.response().question_id);
    }
    return ids;
}

std::set<std::string> ResultsDB::get_failed_question_ids(std::int64_t run_id,
                                                         bool judgements_only) {
    std::set<std::string> ids;
    auto db = connect();
    SQLite::Statement select(db,
                             "SELECT question_id FROM responses WHERE test_run_id = ? AND " +
                                 std::string(judgements_only ? FAILED_JUDGEMENT : FAILED_ANSWER));
    select.bind(1, run_id);
    while (select.executeStep()) {
        ids.insert(select.getColumn(0).getString());
    }
    return ids;
}

std::vector<AnsweredQuestion> ResultsDB::get_answered_questions(std::int64_t run_id) {
    std::vector<AnsweredQuestion> answered;
    auto db = connect();
    SQLite::Statement select(
        db, "SELECT id, question_id, tier FROM responses WHERE test_run_id = ? ORDER BY tier, id");
    select.bind(1, run_id);
    const RowDecoder row(select);
    while (select.executeStep()) {
        Response response = row.response();
        answered.push_back({std::move(response.question_id), response.tier, response.id});
    }
    return answered;
}

std::optional<Response> ResultsDB::read_answer(std::int64_t run_id,
                                               const AnsweredQuestion& answered) const {
    // Not from the shared cache: a read there would fail at once, not wait,
    // while another thread's connection writes the table.
    auto db = open_reading_connection(path_, true);
    // By its row first: a new connection starts with an empty page cache,
    // and looking for the question would read every row of the run.
    for (const std::string_view by : {"id = ? AND ", ""}) {
        SQLite::Statement select(
            db, query(RESPONSE_COLUMNS, "FROM responses WHERE " + std::string(by) +
                                            "test_run_id = ? AND question_id = ? AND tier = ? "
                                            "ORDER BY id LIMIT 1"));
        int column = 0;
        if (!by.empty()) {
            select.bind(++column, answered.response_id);
        }
        select.bind(++column, run_id);
        select.bind(++column, answered.question_id);
        select.bind(++column, answered.tier);
        const RowDecoder row(select);
        if (select.executeStep()) {
            return row.response();
        }
    }
    return std::nullopt;
}

}  // namespace olb::store
