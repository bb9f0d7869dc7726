// `olb-runner test` as a process against fakes on loopback: whole runs, and
// what a run leaves behind when it is killed, interrupted, runs out of disk
// or shares its database with a reader.
#include <signal.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/fake_chat.h"
#include "fakes/fake_platform.h"
#include "fakes/process.h"
#include "fakes/recording_server.h"
#include "posix_only.h"
#include "program.h"
#include "support/unwritable_stdout.h"
#include "support/wait_until.h"

namespace olb::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;

// A child process whose output goes to a file, that can be signalled while
// it runs. Optionally with a pipe on stdin and a limit on file sizes.
class Child {
  public:
    struct Options {
        std::map<std::string, std::string> env;
        fs::path output;  // stdout and stderr
        std::optional<fs::path> cwd;
        bool stdin_pipe = false;
        std::optional<std::uint64_t> file_size_limit;  // a multiple of 512 bytes
    };

    Child(const std::string& program, const std::vector<std::string>& args, const Options& options)
        : output_(options.output), process_(program, args, spawn_options(options)) {}

    pid_t pid() const { return process_.pid(); }
    void write_stdin(const std::string& text) { process_.write_stdin(text); }
    void close_stdin() { process_.close_stdin(); }
    // The exit status, or 128 + the signal that ended it.
    int wait() { return process_.wait(); }
    std::string output() const {
        std::ifstream in(output_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

  private:
    static fakes::SpawnOptions spawn_options(const Options& options) {
        fakes::SpawnOptions spawn;
        spawn.env = options.env;
        spawn.unset_env = {"NO_COLOR"};
        spawn.cwd = options.cwd;
        spawn.stdin_pipe = options.stdin_pipe;
        spawn.output_file = options.output;
        spawn.file_size_limit = options.file_size_limit;
        return spawn;
    }

    fs::path output_;
    fakes::ChildProcess process_;
};

// A question set of `count` questions spread over the three tiers.
ordered_json generated_set(int count) {
    ordered_json questions = ordered_json::array();
    for (int i = 1; i <= count; ++i) {
        const int tier = i % 5 == 0 ? 3 : (i % 3 == 0 ? 2 : 1);
        ordered_json q = {{"id", i % 2 == 0 ? json(i) : json("q-" + std::to_string(i))},
                          {"tier", tier},
                          {"category", "cat-" + std::to_string(tier)},
                          {"content", "Question number " + std::to_string(i) + "?"}};
        questions.push_back(q);
    }
    return {{"version", {{"semantic_version", "4.0.0"}}},
            {"is_draft", false},
            {"questions", questions}};
}

// The fake model server for these tests: the fake chat's deterministic
// answers and verdicts, a hook that sees every request first, and an
// optional extra delay before the hook's reply.
class ChatServer {
  public:
    ChatServer() {
        server_.set_handler([this](const fakes::RecordedRequest& request) {
            const json body = json::parse(request.body);
            const std::string model = body["model"];
            const std::string content = body["messages"][0]["content"];
            std::function<void(int)> hook;
            int n;
            {
                std::lock_guard lock(mutex_);
                n = ++count_;
                hook = hook_;
            }
            if (hook) {
                hook(n);
            }
            // Answers of a few kilobytes, so the database grows page by page.
            const std::string text =
                fakes::is_judge_prompt(content)
                    ? fakes::fake_judge_reply(content)
                    : fakes::fake_answer(model, content) + "\n" + std::string(3000, '~');
            fakes::Reply reply =
                fakes::Reply::json(200, fakes::openai_completion_body(model, text));
            std::lock_guard lock(mutex_);
            if (n == hold_at_) {
                reply.delay = std::chrono::seconds(60);
            }
            return reply;
        });
    }
    std::string base_url() const { return server_.base_url() + "/v1"; }

    // `hook(n)` runs for the n-th request from now on; at request `hold_at`
    // the reply is held back (the server releases it when it stops).
    void reset(std::function<void(int)> hook = {}, int hold_at = -1) {
        std::lock_guard lock(mutex_);
        count_ = 0;
        hook_ = std::move(hook);
        hold_at_ = hold_at;
    }

  private:
    std::mutex mutex_;
    int count_ = 0;
    int hold_at_ = -1;
    std::function<void(int)> hook_;
    // Two connections per question in flight, at the widest runs here.
    fakes::RecordingServer server_{fakes::RecordingServer::Options{.threads = 40}};
};

fakes::FakePlatformOptions fifteen_question_platform() {
    fakes::FakePlatformOptions options;
    options.questions = generated_set(15);
    return options;
}

// SIGKILL for a process after a delay, from a thread of its own, or at
// once when `now()` comes first: a kill timed from the start may wait for
// an event the run is sure to reach, so a fast run cannot outrun it.
class DelayedKill {
  public:
    ~DelayedKill() { join(); }
    void arm(pid_t pid, int delay_micros) {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) {
            thread_ = std::thread([this, pid, delay_micros] {
                std::unique_lock wait(mutex_);
                now_signal_.wait_for(wait, std::chrono::microseconds(delay_micros),
                                     [this] { return now_; });
                ::kill(pid, SIGKILL);
            });
        }
    }
    // Kills at once if armed and not yet done.
    void now() {
        {
            std::lock_guard lock(mutex_);
            now_ = true;
        }
        now_signal_.notify_all();
    }
    void join() {
        std::thread thread;
        {
            std::lock_guard lock(mutex_);
            thread.swap(thread_);
        }
        if (thread.joinable()) {
            thread.join();
        }
    }

  private:
    std::mutex mutex_;
    std::condition_variable now_signal_;
    bool now_ = false;
    std::thread thread_;
};

struct DbState {
    int runs = 0;
    int incomplete = 0;
    int responses = 0;
    int distinct_questions = 0;
};

class RunProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(SQLITE3)) {
            GTEST_SKIP() << "needs the sqlite3 shell";
        }
        write_config(home_.path());
    }

    std::string interrupt_after_three_answers();

    void write_config(const fs::path& home) {
        fs::create_directories(home / ".olb-runner");
        const json config = {
            {"backends", {{"lmstudio", {{"api_key", nullptr}, {"base_url", chat_.base_url()}}}}},
            {"defaults",
             {{"backend", "lmstudio"},
              {"judge_backend", "lmstudio"},
              {"judge_model", "fake-judge"}}},
            {"platform", {{"url", platform_.base_url()}, {"api_key", fakes::FAKE_PLATFORM_KEY}}}};
        std::ofstream(home / ".olb-runner" / "config.json") << config.dump(2);
    }

    std::vector<std::string> test_args(bool resume) const {
        std::vector<std::string> args = {"test", "--model", "fake-model", "--backend", "lmstudio"};
        args.insert(args.end(), run_options_.begin(), run_options_.end());
        if (resume) {
            args.push_back("--resume");
        }
        return args;
    }

    std::unique_ptr<Child> start(const fs::path& home, bool resume,
                                 std::optional<std::uint64_t> file_size_limit = std::nullopt) {
        Child::Options options;
        options.env = {{"HOME", home.string()}, {"COLUMNS", "100"}};
        options.output = home / ("run-" + std::to_string(++started_) + ".log");
        options.cwd = home;
        options.file_size_limit = file_size_limit;
        return std::make_unique<Child>(program(), test_args(resume), options);
    }

    fakes::ProcessResult run_to_end(const fs::path& home, std::vector<std::string> args) {
        fakes::ProcessOptions options;
        options.env = {{"HOME", home.string()}};
        options.unset_env = {"NO_COLOR"};
        options.cwd = home;
        return fakes::run_process(program(), args, options);
    }

    static fs::path db_path(const fs::path& home) {
        return home / ".olb-runner" / "data" / "results.db";
    }

    static std::string sql(const fs::path& home, const std::string& query) {
        auto result = fakes::run_process(SQLITE3, {db_path(home).string(), query});
        EXPECT_EQ(result.status, 0) << result.err;
        return result.out;
    }

    static DbState state(const fs::path& home) {
        // A process killed while it creates the database may leave the file
        // without its tables; the next run creates them.
        if (!fs::exists(db_path(home)) ||
            sql(home, "SELECT count(*) FROM sqlite_master WHERE type = 'table'") == "0\n") {
            return {};
        }
        std::istringstream row(sql(home,
                                   "SELECT (SELECT count(*) FROM test_runs), "
                                   "(SELECT count(*) FROM test_runs WHERE completed_at IS NULL), "
                                   "count(*), count(DISTINCT test_run_id || '/' || question_id) "
                                   "FROM responses"));
        DbState s;
        char bar;
        row >> s.runs >> bar >> s.incomplete >> bar >> s.responses >> bar >> s.distinct_questions;
        return s;
    }

    // Everything that decides the result: scores at full precision and
    // every stored answer with its verdict.
    static std::string results(const fs::path& home) {
        return sql(home,
                   "SELECT printf('%.17g %.17g %.17g %.17g', score, tier1_score, tier2_score, "
                   "tier3_score), completed_at IS NOT NULL FROM test_runs;"
                   "SELECT tier, question_id, category, response_text, verdict, "
                   "verdict_normalized, judge_reasoning FROM responses ORDER BY tier, "
                   "question_id");
    }

    // The result of an uninterrupted run of the same set, one question at a
    // time, in its own home.
    std::string reference_results() {
        fakes::TempDir home;
        write_config(home.path());
        chat_.reset();
        auto r =
            run_to_end(home.path(), {"test", "--model", "fake-model", "--backend", "lmstudio"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        return results(home.path());
    }

    void kill_and_resume_until_complete();

    static constexpr int QUESTIONS = 15;
    std::vector<std::string> run_options_;  // given to every run after the model
    fakes::FakePlatform platform_{fifteen_question_platform()};
    ChatServer chat_;
    fakes::TempDir home_;
    int started_ = 0;
};

TEST_F(RunProcess, RunsTheWholeSetAndExportsIt) {
    auto r = run_to_end(home_.path(), {"test", "--model", "fake-model", "--backend", "lmstudio",
                                       "--output", "out.json"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("✓ Connected to Platform API\n"));
    EXPECT_THAT(r.out, HasSubstr("✓ 15 questions loaded\n  Tier 1: 8, Tier 2: 4, Tier 3: 3\n"));
    EXPECT_THAT(r.out,
                HasSubstr("Testing: fake-model via lmstudio\nJudge: fake-judge via lmstudio\n"));
    EXPECT_THAT(r.out, HasSubstr("RESULTS SUMMARY\n\nModel: fake-model\nBenchmark: v4.0.0\n"));
    EXPECT_THAT(r.out, HasSubstr("  OLB Score: "));
    EXPECT_THAT(r.out, HasSubstr("Results saved. Run 'olb-runner export --run 1' to submit to the "
                                 "platform.\nResults exported to out.json\n"));
    // Not a terminal: no escape codes, no bars.
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_THAT(r.out, ::testing::Not(HasSubstr("Tier 1 - Use Cases")));

    const json document = json::parse(std::ifstream(home_.path() / "out.json"));
    EXPECT_EQ(document["summary"]["total_questions"], QUESTIONS);
    EXPECT_EQ(document["test_run"]["benchmark_version"], "4.0.0");
    EXPECT_EQ(document["responses"][1]["question_id"], 2);  // numeric ids come back as numbers
    DbState s = state(home_.path());
    EXPECT_EQ(s.runs, 1);
    EXPECT_EQ(s.incomplete, 0);
    EXPECT_EQ(s.responses, QUESTIONS);

    // What the run cost comes last: the fake counts one token in and one out
    // for every call.
    EXPECT_THAT(r.out, ::testing::ContainsRegex("Results exported to out.json\n"
                                                "\n"
                                                "Usage:\n"
                                                "  Model tokens     15 in · 15 out\n"
                                                "  Judge tokens     15 in · 15 out\n"
                                                "  Answer time      [0-9.]+ m?s median · "
                                                "[0-9.]+ m?s p95\n"
                                                "  Judge time       [0-9.]+ m?s median\n"
                                                "  Start to finish  [0-9.:]+( s)?\n$"));
    const auto shown = run_to_end(home_.path(), {"results", "--run", "1", "--json"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    const ordered_json detail = ordered_json::parse(shown.out);
    EXPECT_EQ(std::prev(detail.end(), 2).key(), "usage");
    EXPECT_EQ(detail["running"], false);  // its writer has ended
    const ordered_json& usage = detail["usage"];
    std::vector<std::string> names;
    for (const auto& [name, value] : usage.items()) {
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{
                         "model_input_tokens", "model_output_tokens", "judge_input_tokens",
                         "judge_output_tokens", "answers_without_model_tokens",
                         "answers_without_judge_tokens", "answer_time_ms_median",
                         "answer_time_ms_p95", "judge_time_ms_median", "wall_time_s"}));
    for (const char* sum : {"model_input_tokens", "model_output_tokens", "judge_input_tokens",
                            "judge_output_tokens"}) {
        EXPECT_EQ(usage[sum], QUESTIONS) << sum;
    }
    EXPECT_EQ(usage["answers_without_model_tokens"], 0);
    EXPECT_EQ(usage["answers_without_judge_tokens"], 0);
    EXPECT_TRUE(usage["answer_time_ms_median"].is_number_integer());
    EXPECT_LE(usage["answer_time_ms_median"], usage["answer_time_ms_p95"]);
    EXPECT_TRUE(usage["judge_time_ms_median"].is_number_integer());
    EXPECT_TRUE(usage["wall_time_s"].is_number());
}

TEST_F(RunProcess, MissingVersionShowsTheNotFoundBlockAndFails) {
    auto r = run_to_end(home_.path(), {"test", "--model", "fake-model", "--backend", "lmstudio",
                                       "--benchmark-version", "9.9.9"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("Error: No benchmark questions available.\n"));
    EXPECT_THAT(r.err, HasSubstr("Run 'olb-runner versions' to see the versions you can use.\n"));
    EXPECT_THAT(r.out + r.err, HasSubstr("Resource not found"));
    EXPECT_EQ(state(home_.path()).runs, 0);
}

TEST_F(RunProcess, UnknownBackendFailsWithTheFactoryError) {
    auto r = run_to_end(home_.path(), {"test", "--model", "fake-model", "--backend", "foo"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out + r.err, HasSubstr("Unknown backend: foo"));
}

// Kills runs at random points and resumes them until one completes; the
// result must be that of a run never interrupted.
void RunProcess::kill_and_resume_until_complete() {
    const std::string expected = reference_results();

    std::mt19937 random(20240611);
    DbState before;
    bool completed = false;
    int kills = 0;
    for (int attempt = 0; attempt < 12 && !completed; ++attempt) {
        // Every other attempt is killed at a time after its start (0: start-up,
        // question set, cache, run row), at the latest at its first model
        // call, so every such attempt is killed however fast the run; the
        // others at a random chat request.
        const int open = QUESTIONS - before.responses;
        const int kill_at =
            attempt % 2 == 0 ? 0
                             : std::uniform_int_distribution<int>(1, std::max(1, 2 * open))(random);
        const int delay =
            std::uniform_int_distribution<int>(0, kill_at == 0 ? 60000 : 3000)(random);
        std::atomic<pid_t> target{0};
        DelayedKill killer;
        chat_.reset([&target, &killer, kill_at, delay](int n) {
            if (kill_at == 0) {
                // Timed from the start, but never later than the first model
                // call: a run that gets there first is killed there.
                killer.now();
            } else if (n == kill_at && target.load() > 0) {
                // Lands during this call, the judge call, the insert or the
                // next request, depending on the delay.
                killer.arm(target.load(), delay);
            }
        });
        auto child = start(home_.path(), attempt > 0);
        target = child->pid();
        if (kill_at == 0) {
            killer.arm(child->pid(), delay);
        }
        const int status = child->wait();
        // Before anything else is started, so the signal cannot reach another process.
        killer.join();
        chat_.reset();

        DbState now = state(home_.path());
        SCOPED_TRACE("attempt " + std::to_string(attempt) + ", kill at request " +
                     std::to_string(kill_at) + " +" + std::to_string(delay) + "us");
        EXPECT_LE(now.runs, 1);
        EXPECT_EQ(now.responses, now.distinct_questions) << "an answer was stored twice";
        EXPECT_GE(now.responses, before.responses) << "an answer was lost";
        if (status == 128 + SIGKILL) {
            ++kills;
            if (now.runs == 1 && now.incomplete == 0) {
                // The kill landed after the run was completed (summary, exit).
                EXPECT_EQ(now.responses, QUESTIONS);
                completed = true;
            }
        } else {
            ASSERT_EQ(status, 0) << child->output();
            completed = true;
        }
        before = now;
    }
    EXPECT_GT(kills, 0);
    if (!completed) {
        chat_.reset();
        auto r = run_to_end(home_.path(), test_args(true));
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    DbState end = state(home_.path());
    EXPECT_EQ(end.runs, 1);
    EXPECT_EQ(end.incomplete, 0);
    EXPECT_EQ(end.responses, QUESTIONS);
    EXPECT_EQ(results(home_.path()), expected);
}

TEST_F(RunProcess, KilledAtRandomPointsAndResumedGivesTheUninterruptedResult) {
    kill_and_resume_until_complete();
}

TEST_F(RunProcess, KilledAtRandomPointsWithEightQuestionsInFlightAndResumed) {
    run_options_ = {"--concurrency", "8"};
    kill_and_resume_until_complete();
}

// Leaves run #1 incomplete with three answers: Ctrl+C during the fourth
// question's model call (request 7), whose answer is held back, so the
// interrupt finds the program waiting for it. Returns what the run printed.
std::string RunProcess::interrupt_after_three_answers() {
    std::atomic<pid_t> target{0};
    chat_.reset(
        [&target](int n) {
            if (n == 7 && target.load() > 0) {
                ::kill(target.load(), SIGINT);
            }
        },
        7);
    auto child = start(home_.path(), false);
    target = child->pid();
    const int status = child->wait();
    chat_.reset();
    EXPECT_EQ(status, 1) << child->output();
    EXPECT_EQ(state(home_.path()).responses, 3);
    return child->output();
}

TEST_F(RunProcess, CtrlCDuringAModelCallLeavesAResumableRun) {
    const std::string expected = reference_results();

    const std::string output = interrupt_after_three_answers();
    DbState s = state(home_.path());
    EXPECT_EQ(s.runs, 1);
    EXPECT_EQ(s.incomplete, 1);
    EXPECT_EQ(s.responses, 3);
    EXPECT_THAT(output, ::testing::Not(HasSubstr("Error getting response")));

    auto r = run_to_end(home_.path(), test_args(true));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("Resuming test run #1 (3 questions answered)\n"));
    EXPECT_EQ(results(home_.path()), expected);
}

TEST_F(RunProcess, ASecondProcessContinuingTheSameRunIsRefusedBeforeAskingAnything) {
    interrupt_after_three_answers();
    // While the first process waits for its first answer, a second one is
    // started with the same command and runs to its end.
    std::promise<fakes::ProcessResult> second_ended;
    std::atomic<int> requests{0};
    chat_.reset([&](int n) {
        requests = n;
        if (n == 1) {
            second_ended.set_value(run_to_end(home_.path(), test_args(true)));
        }
    });
    auto first = start(home_.path(), true);
    const pid_t first_pid = first->pid();
    ASSERT_EQ(first->wait(), 0) << first->output();
    const fakes::ProcessResult second = second_ended.get_future().get();

    EXPECT_EQ(second.status, 1) << second.out << second.err;
    EXPECT_THAT(second.err, ContainsRegex("Run #1 is being continued by another olb-runner process "
                                          "\\(process " +
                                          shown_pid_pattern(first_pid) +
                                          "\\); wait for it to finish or stop it.\n"));
    EXPECT_THAT(second.out, ::testing::Not(HasSubstr("Resuming")));
    EXPECT_EQ(requests, 2 * (QUESTIONS - 3)) << "the second process asked questions";
    DbState s = state(home_.path());
    EXPECT_EQ(s.runs, 1);
    EXPECT_EQ(s.incomplete, 0);
    EXPECT_EQ(s.responses, QUESTIONS);
    EXPECT_EQ(s.distinct_questions, QUESTIONS);
    // The lock went with its holder: the run can be taken up again at once.
    // A Windows program leaves the lock file in place (it is never deleted
    // there: only the lock on it tells).
    EXPECT_EQ(run_to_end(home_.path(), {"export", "--run", "1", "-o", "out.json"}).status, 0);
    EXPECT_EQ(fs::exists(db_path(home_.path()).string() + ".run-1.lock"), windows_program());
}

TEST_F(RunProcess, ResettingTheDatabaseDuringARunIsRefused) {
    std::promise<fakes::ProcessResult> reset_ended;
    chat_.reset([&](int n) {
        if (n == 3) {
            reset_ended.set_value(run_to_end(home_.path(), {"reset-db", "--force"}));
        }
    });
    auto run = start(home_.path(), false);
    const pid_t run_pid = run->pid();
    ASSERT_EQ(run->wait(), 0) << run->output();
    const fakes::ProcessResult reset = reset_ended.get_future().get();
    EXPECT_EQ(reset.status, 1) << reset.out << reset.err;
    EXPECT_THAT(reset.err, ContainsRegex("run #1 is being written by another olb-runner process "
                                         "\\(process " +
                                         shown_pid_pattern(run_pid) + "\\)"));
    DbState s = state(home_.path());
    EXPECT_EQ(s.incomplete, 0);
    EXPECT_EQ(s.responses, QUESTIONS);

    // Once the run has ended, the reset goes ahead.
    EXPECT_EQ(run_to_end(home_.path(), {"reset-db", "--force"}).status, 0);
    EXPECT_FALSE(fs::exists(db_path(home_.path())));
}

// A run reads "Running" only while a live process writes it. Run #1 was
// stopped by Ctrl+C and its process is gone; the lock file a killed holder
// would leave names a live process (this one, as a reused id would). Run #2
// is looked at while its process waits for its third answer.
TEST_F(RunProcess, ARunReadsRunningOnlyWhileAProcessWritesIt) {
    interrupt_after_three_answers();
    std::ofstream(db_path(home_.path()).string() + ".run-1.lock") << ::getpid() << "\n";
    struct Looked {
        fakes::ProcessResult table;
        fakes::ProcessResult json;
    };
    std::promise<Looked> looked;
    chat_.reset([&](int n) {
        if (n == 3) {
            looked.set_value({run_to_end(home_.path(), {"results"}),
                              run_to_end(home_.path(), {"results", "--json"})});
        }
    });
    auto second = start(home_.path(), false);
    ASSERT_EQ(second->wait(), 0) << second->output();
    const Looked seen = looked.get_future().get();
    EXPECT_THAT(seen.table.out, ContainsRegex("\n│ 2 +│ fake-model [^\n]*│ ⏳ Running +│\n"));
    EXPECT_THAT(seen.table.out,
                ContainsRegex("\n│ 1 +│ fake-model [^\n]*│ ⏸ Unfinished │\n"));
    const json runs = json::parse(seen.json.out);
    ASSERT_EQ(runs.size(), 2u) << seen.json.out;
    EXPECT_EQ(runs[0]["id"], 2);
    EXPECT_EQ(runs[0]["running"], true);
    EXPECT_EQ(runs[1]["running"], false);

    const fakes::ProcessResult after = run_to_end(home_.path(), {"results"});
    EXPECT_THAT(after.out, ContainsRegex("\n│ 2 +│ fake-model [^\n]*│ ✓ Done +│\n"));
    EXPECT_THAT(after.out, ContainsRegex("\n│ 1 +│ fake-model [^\n]*│ ⏸ Unfinished │\n"));
}

TEST_F(RunProcess, ADatabaseRemovedDuringARunStopsItAtTheNextAnswer) {
    chat_.reset([&](int n) {
        if (n == 3) {
            // As another program (or an older olb-runner) would.
            for (const char* suffix : {"", "-wal", "-shm"}) {
                fs::remove(db_path(home_.path()).string() + suffix);
            }
        }
    });
    auto run = start(home_.path(), false);
    EXPECT_EQ(run->wait(), 1);
    const std::string output = run->output();
    EXPECT_THAT(output, HasSubstr("was removed or replaced while it was in use"));
    EXPECT_THAT(output, ::testing::Not(HasSubstr("Results saved")));
}

TEST_F(RunProcess, TheRetryCommandPastedTwiceAsksNothingTheSecondTime) {
    ASSERT_EQ(run_to_end(home_.path(), test_args(false)).status, 0);
    std::atomic<int> requests{0};
    chat_.reset([&requests](int n) { requests = n; });
    std::vector<std::string> again = test_args(true);
    again.push_back("--retry-errors");
    auto r = run_to_end(home_.path(), again);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("Run #1 has no failed answers; nothing to ask again.\n"));
    EXPECT_THAT(r.out, ::testing::Not(HasSubstr("Results saved")));
    EXPECT_EQ(requests, 0);
    DbState s = state(home_.path());
    EXPECT_EQ(s.runs, 1);
    EXPECT_EQ(s.incomplete, 0);
}

// Standard output that cannot be written is found before anything is asked
// or paid for: a full device says so in one red line, a reader that went
// away (a closed pipe) ends it quietly, and neither is killed by SIGPIPE.
TEST_F(RunProcess, StandardOutputThatCannotBeWrittenStopsBeforeAnyRequest) {
    POSIX_ONLY_TEST();
    fakes::ProcessOptions options;
    options.env = {{"HOME", home_.path().string()}};
    options.unset_env = {"NO_COLOR"};
    options.cwd = home_.path();
    for (const support::UnwritableStdout& way : support::unwritable_stdouts()) {
        SCOPED_TRACE(way.name);
        std::atomic<int> chat_requests{0};
        chat_.reset([&chat_requests](int) { ++chat_requests; });
        const auto platform_requests = platform_.server().request_count();
        const auto r =
            support::run_with_unwritable_stdout(way, program(), test_args(false), options);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err, way.error_line);
        EXPECT_EQ(chat_requests.load(), 0);
        EXPECT_EQ(platform_.server().request_count(), platform_requests);
        EXPECT_FALSE(fs::exists(db_path(home_.path())));
    }
    chat_.reset();
}

TEST_F(RunProcess, FullDiskEndsTheRunAndKeepsTheAnswersStoredSoFar) {
    POSIX_ONLY_TEST();
    // Create the database and fill the cache first, so that only the growing
    // database files meet the limit.
    ASSERT_EQ(run_to_end(home_.path(), {"results"}).status, 0);
    // Above the WAL index (32 KiB, made when the database is opened), a few
    // answers above the new database's size.
    const auto db_size = fs::file_size(db_path(home_.path()));
    ASSERT_LE(db_size, 24u * 1024);
    auto child = start(home_.path(), false, 40 * 1024);
    const int status = child->wait();
    const std::string out = child->output();
    EXPECT_EQ(status, 1) << out;
    EXPECT_THAT(out, HasSubstr("disk"));
    DbState s = state(home_.path());
    EXPECT_EQ(s.runs, 1) << out;
    EXPECT_EQ(s.incomplete, 1);
    EXPECT_GT(s.responses, 0);
    EXPECT_LT(s.responses, QUESTIONS);
    EXPECT_EQ(s.responses, s.distinct_questions);

    // With room again, --resume finishes the same run.
    auto r = run_to_end(home_.path(), test_args(true));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    s = state(home_.path());
    EXPECT_EQ(s.runs, 1);
    EXPECT_EQ(s.incomplete, 0);
    EXPECT_EQ(s.responses, QUESTIONS);
}

TEST_F(RunProcess, ASqliteShellHoldingAReadTransactionDoesNotLockTheRunOut) {
    ASSERT_EQ(run_to_end(home_.path(), {"results"}).status, 0);
    Child::Options options;
    options.output = home_.path() / "sqlite.log";
    options.stdin_pipe = true;
    // Interactive: the shell flushes its output before each prompt.
    Child shell(SQLITE3, {"-interactive", db_path(home_.path()).string()}, options);
    shell.write_stdin("BEGIN;\nSELECT 'reading', count(*) FROM responses;\n");
    // The shell now holds its read transaction until told otherwise.
    // The echoed statement also says "reading": wait for the result row.
    support::wait_until([&] { return shell.output().find("reading|") != std::string::npos; });
    ASSERT_THAT(shell.output(), HasSubstr("reading|0")) << "the shell did not start reading";

    auto r = run_to_end(home_.path(), test_args(false));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out + r.err, ::testing::Not(HasSubstr("locked")));

    shell.write_stdin("COMMIT;\nSELECT 'after', count(*) FROM responses;\n");
    shell.close_stdin();
    EXPECT_EQ(shell.wait(), 0);
    EXPECT_THAT(shell.output(), HasSubstr("after|15"));
}

}  // namespace
}  // namespace olb::e2e
