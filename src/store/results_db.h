#pragma once
// ResultsDB: the SQLite store of runs and graded answers (`results.db`).
// Opening creates the file, any missing table, and migrates older layouts;
// it also indexes the responses by run (`responses_by_run`), by run and
// verdict (`responses_by_verdict`) and by run with the usage columns
// (`responses_by_usage`).
// Every operation opens its own connection (busy time-out 5 s), runs in its
// own transaction, commits and closes, also on failure, so a reader of the
// same file never makes it fail and every stored answer is committed.
// Connections come from open_connection (store/connection.h): while a
// DatabaseKeepAlive holds the file open they share its cache.
// The file is switched to write-ahead logging when first opened, so readers
// holding a transaction never block a commit; SQLite keeps results.db-wal and
// results.db-shm beside it while connections are open (whoever deletes the
// database deletes those too).
// An existing database that cannot be written where it lies (a read-only
// directory or file) is opened for reading (open_reading_connection), and
// not migrated: the reading operations work (a column an older layout
// lacks reads as null), the writing ones throw std::runtime_error naming
// the directory.
// A path that names no regular file, or a file that is no database, throws
// UnusableDatabaseError (store/connection.h) with the line to show.
// Every write first checks that the path still names the file opened: a
// database removed or replaced meanwhile (reset by another process) is
// never written, the operation throws std::runtime_error instead.
// A run holds at most one answer per question: add_response stores none
// for a question the run already holds (checked inside its transaction),
// replace_response is the one way to put a new answer in place of one.
// Throws SQLite::Exception / std::runtime_error on database failures.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "os/file.h"
#include "store/run_lock.h"

namespace SQLite {
class Database;
}

namespace olb::store {

struct TestRun {
    std::int64_t id = 0;
    std::string model;
    std::string backend;
    std::string benchmark_version;
    std::string judge_model;
    std::optional<std::string> judge_backend;
    std::optional<std::string> system_prompt;
    std::optional<double> score;
    std::optional<double> tier1_score;
    std::optional<double> tier2_score;
    std::optional<double> tier3_score;
    std::string started_at;                   // stored form "YYYY-MM-DD HH:MM:SS.ffffff"
    std::optional<std::string> completed_at;  // null while incomplete
    bool is_draft_test = false;
    // The run whose stored answers this run graded again (a re-judging);
    // null for a run that asked the model.
    std::optional<std::int64_t> source_run_id{};
};

struct Response {
    std::int64_t id = 0;
    std::int64_t test_run_id = 0;
    std::string question_id;
    int tier = 0;
    std::optional<std::string> category;
    std::string response_text;
    std::string verdict;
    std::string verdict_normalized;
    std::optional<std::string> judge_reasoning;
    std::optional<std::string> thought_process;
    std::optional<std::int64_t> response_time_ms;
    // What the services counted and how long the judge took; null when
    // unknown (initialised, so that callers listing the earlier members stay valid).
    std::optional<std::int64_t> model_input_tokens{};
    std::optional<std::int64_t> model_output_tokens{};
    std::optional<std::int64_t> judge_input_tokens{};
    std::optional<std::int64_t> judge_output_tokens{};
    std::optional<std::int64_t> judge_time_ms{};
};

struct NewRun {
    std::string model;
    std::string backend;
    std::string benchmark_version;
    std::string judge_model;
    std::optional<std::string> judge_backend;
    bool is_draft_test = false;
    std::optional<std::int64_t> source_run_id{};  // set for a re-judging
};

struct NewResponse {
    std::int64_t run_id = 0;
    std::string question_id;
    int tier = 0;
    std::string response_text;
    std::string verdict;
    std::optional<std::string> category;
    std::optional<std::string> judge_reasoning;
    std::optional<std::string> thought_process;
    std::optional<std::int64_t> response_time_ms;
    // What the services counted and how long the judge took; null when
    // unknown (initialised, so that callers listing the earlier members stay valid).
    std::optional<std::int64_t> model_input_tokens{};
    std::optional<std::int64_t> model_output_tokens{};
    std::optional<std::int64_t> judge_input_tokens{};
    std::optional<std::int64_t> judge_output_tokens{};
    std::optional<std::int64_t> judge_time_ms{};
};

// A stored answer's grade without its texts (which may be megabytes): what
// the scores and the counts of failures need.
struct AnswerGrade {
    int tier = 0;
    std::string verdict;
    bool failed_answer = false;     // the model call failed ("[ERROR: …]")
    bool failed_judgement = false;  // the judge call failed ("Judge error: …")
};

// A question a run holds an answer to, without the answer.
struct AnsweredQuestion {
    std::string question_id;
    int tier = 0;
    std::int64_t response_id = 0;  // the row that holds the answer
};

class ResultsDB {
  public:
    // Default path: <data dir>/results.db.
    explicit ResultsDB(std::optional<std::filesystem::path> db_path = std::nullopt);

    TestRun create_run(const std::string& model, const std::string& backend,
                       const std::string& benchmark_version, const std::string& judge_model,
                       const std::optional<std::string>& judge_backend = std::nullopt,
                       bool is_draft_test = false);
    // A new run whose lock (RunLock) is taken before any other process can
    // see the run. Throws RunBusyError, in theory only, when a process left
    // a lock on that number.
    std::pair<TestRun, RunLock> create_locked_run(const NewRun& run);
    // The new row's id; nothing, and nothing stored, when the run already
    // holds an answer to that question. Its texts are handed to SQLite
    // without a copy.
    std::optional<std::int64_t> add_response(const NewResponse& response);
    // Stores `response` in place of every earlier answer to the same
    // question in the same run, in one transaction: a failure leaves the
    // earlier answers as they were. Returns the new row's id.
    std::int64_t replace_response(const NewResponse& response);
    void complete_run(std::int64_t run_id, double score, double tier1_score, double tier2_score,
                      double tier3_score);
    std::optional<TestRun> get_run(std::int64_t run_id);
    std::vector<TestRun> list_runs(int limit = 10);
    std::vector<Response> get_responses(std::int64_t run_id);
    // The grades of the run's answers, in the order of get_responses.
    std::vector<AnswerGrade> get_answer_grades(std::int64_t run_id);
    // The runs of a model below are those that asked it: a re-judging (a
    // run with a source run) is never chosen, since continuing it as a
    // model's run would call the model.
    std::optional<TestRun> get_incomplete_run(const std::string& model,
                                              const std::string& benchmark_version);
    // Every incomplete run of the model, of any version, newest first (the
    // order in which get_incomplete_run chooses).
    std::vector<TestRun> get_incomplete_runs(const std::string& model);
    // The latest run of the model and version, completed or not.
    std::optional<TestRun> get_latest_run(const std::string& model,
                                          const std::string& benchmark_version);
    // The latest run of the model and version, completed or not, with a
    // stored answer whose model call or judgement failed.
    std::optional<TestRun> get_latest_run_with_failures(const std::string& model,
                                                        const std::string& benchmark_version);
    // The latest incomplete re-judging of run `source_run_id` by that judge
    // model on that judge backend.
    std::optional<TestRun> get_incomplete_rejudging(std::int64_t source_run_id,
                                                    const std::string& judge_model,
                                                    const std::string& judge_backend);
    // Makes a run incomplete again (scores and completion time cleared) so
    // that it can be continued.
    void reopen_run(std::int64_t run_id);
    std::set<std::string> get_answered_question_ids(std::int64_t run_id);
    // The questions of the run with a stored answer whose model call failed
    // ("[ERROR: …]") or whose judgement failed ("Judge error: …"); with
    // `judgements_only`, only those whose judgement failed (a re-judging's
    // failures that asking the judge again can mend).
    std::set<std::string> get_failed_question_ids(std::int64_t run_id,
                                                  bool judgements_only = false);
    // The question, tier and row of every answer of the run, ordered by
    // tier, then in storing order; no text beyond the question ids is read.
    std::vector<AnsweredQuestion> get_answered_questions(std::int64_t run_id);
    // Run `run_id`'s answer to `answered`'s question in its tier: the row
    // named, or, when that answer was replaced since, the first such answer
    // in storing order; nothing when the run holds none. Read over a
    // connection of its own, outside the shared cache, so any thread may
    // call it while another stores answers.
    std::optional<Response> read_answer(std::int64_t run_id,
                                        const AnsweredQuestion& answered) const;

    const std::filesystem::path& path() const { return path_; }
    // Throws the std::runtime_error every write would throw when the file
    // can only be read here, so that a run can stop before it asks anything.
    void require_writable() const;

  private:
    friend class RunReader;  // reads over a connection of its own (store/run_reader.h)
    SQLite::Database connect() const;
    SQLite::Database connect_for_writing() const;
    TestRun insert_run(const NewRun& run, std::optional<RunLock>* lock);
    std::int64_t store_response(const NewResponse& response, bool replace);

    std::filesystem::path path_;
    bool read_only_ = false;
    // Device and inode of the file opened.
    std::optional<os::FileIdentity> file_;
};

// The default database path (creates the data directory).
std::filesystem::path default_db_path();

}  // namespace olb::store
