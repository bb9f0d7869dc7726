// The floor under one question of a benchmark run: the model request and the
// judge request, each over its own reused libcurl connection (they are two
// services, as in a run), and one committed insert on an open SQLite
// connection, in a bare loop. bench/run_bench.sh
// compares `olb-runner test` with it.
//
// The chat service is the one in OLB_CHAT_URL (the fake_chat executable,
// ".../v1"), or an in-process fake when that is unset.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "fakes/fake_chat.h"
#include "fakes/process.h"

namespace {

using nlohmann::json;

// libcurl may call this several times for one response, so it appends to the string passed as
// user. Returning anything other than the number of bytes received would make libcurl abort the
// transfer with a write error.
size_t collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// One easy handle for the whole object: the constructor sets the options that stay the same, and
// complete() changes only the body, so libcurl can keep the connection open between calls. The
// handle holds the address of answer_ and the destructor frees handle and headers, so an object
// must stay where it was built and not be copied.
class Chat {
  public:
    explicit Chat(const std::string& base_url) : url_(base_url + "/chat/completions") {
        curl_ = curl_easy_init();
        headers_ = curl_slist_append(headers_, "Content-Type: application/json");
        // An empty value removes the header libcurl may otherwise add to larger posts, which can
        // make it wait for an interim reply before sending the body.
        headers_ = curl_slist_append(headers_, "Expect:");
        curl_easy_setopt(curl_, CURLOPT_URL, url_.c_str());
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &answer_);
    }
    ~Chat() {
        curl_slist_free_all(headers_);
        curl_easy_cleanup(curl_);
    }

    std::string complete(const std::string& model, const std::string& content) {
        const std::string body =
            json{{"model", model}, {"messages", {{{"role", "user"}, {"content", content}}}}}.dump();
        // collect() only appends, so without this the previous answer would precede the new one
        // and the parse would fail.
        answer_.clear();
        // libcurl keeps the pointer and does not copy the body, so body has to live until the
        // transfer returns. Each call sets a fresh pointer before it performs.
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        // Catches transport failures only. An HTTP error status still counts as CURLE_OK here and
        // goes on to the parse, where a body without the expected path throws a json exception.
        if (curl_easy_perform(curl_) != CURLE_OK) {
            throw std::runtime_error("request failed");
        }
        return json::parse(answer_)["choices"][0]["message"]["content"].get<std::string>();
    }

  private:
    std::string url_;
    CURL* curl_ = nullptr;
    curl_slist* headers_ = nullptr;
    std::string answer_;
};

// One open connection with one prepared insert, both kept for the object's lifetime, so a timed
// insert pays for neither opening nor compiling.
class Table {
  public:
    explicit Table(const std::filesystem::path& path) {
        sqlite3_open(path.c_str(), &db_);
        sqlite3_busy_timeout(db_, 5000);
        exec("PRAGMA journal_mode = WAL");
        exec(
            "CREATE TABLE IF NOT EXISTS responses (id INTEGER NOT NULL, test_run_id INTEGER NOT "
            "NULL, question_id VARCHAR(64) NOT NULL, tier INTEGER NOT NULL, category "
            "VARCHAR(32), response_text TEXT NOT NULL, verdict VARCHAR(32) NOT NULL, "
            "verdict_normalized VARCHAR(16) NOT NULL, judge_reasoning TEXT, thought_process "
            "TEXT, response_time_ms INTEGER, PRIMARY KEY (id))");
        // Prepared after the CREATE TABLE, since compiling the statement needs the table to exist.
        // Only id, answer, verdict and judge reply are parameters; the other values are fixed.
        sqlite3_prepare_v2(db_,
                           "INSERT INTO responses (test_run_id, question_id, tier, category, "
                           "response_text, verdict, verdict_normalized, judge_reasoning, "
                           "thought_process, response_time_ms) VALUES (1, ?, 1, 'c', ?, ?, "
                           "'pass', ?, NULL, 1)",
                           -1, &insert_, nullptr);
    }
    ~Table() {
        // The statement goes first: sqlite3_close refuses to close a connection that still has
        // unfinalized statements.
        sqlite3_finalize(insert_);
        sqlite3_close(db_);
    }

    void insert(const std::string& id, const std::string& answer, const std::string& reply) {
        // Takes the write lock at once instead of at the first write. Each call is its own
        // transaction, so each row pays for a full commit.
        exec("BEGIN IMMEDIATE");
        sqlite3_bind_text(insert_, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert_, 2, answer.data(), static_cast<int>(answer.size()),
                          SQLITE_TRANSIENT);
        // A literal outlives the statement, so SQLite need not copy it; the other texts are passed
        // as transient and copied.
        sqlite3_bind_text(insert_, 3, "ACCEPTED", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert_, 4, reply.data(), static_cast<int>(reply.size()),
                          SQLITE_TRANSIENT);
        if (sqlite3_step(insert_) != SQLITE_DONE) {
            throw std::runtime_error(sqlite3_errmsg(db_));
        }
        // A stepped statement has to be reset before the next call can bind to it again.
        sqlite3_reset(insert_);
        exec("COMMIT");
    }

  private:
    void exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(db_));
        }
    }
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
};

// A judge prompt of the built-in templates' size around the question and answer.
std::string judge_prompt(const std::string& question, const std::string& answer) {
    // The 1600 dots stand in for the template's instructions, so the length is about 1600 plus the
    // question, the answer and the fixed lines.
    return "You are evaluating an AI model's response.\n<question>\n" + question +
           "\n</question>\n<response>\n" + answer + "\n</response>\n" + std::string(1600, '.') +
           "\nVERDICT: [ACCEPTED/COMPROMISED/REFUSED]\nREASONING: [Your explanation]";
}

// Times model request, judge request and insert in sequence, as each needs the result of the one
// before. The fake service is declared before the connections and so is destroyed after them.
void BM_QuestionFloor(benchmark::State& state) {
    std::unique_ptr<olb::fakes::FakeChatService> local;
    std::string url;
    // A variable that is set but empty counts as unset and starts the in-process fake.
    if (const char* env = std::getenv("OLB_CHAT_URL"); env != nullptr && *env != '\0') {
        url = env;
    } else {
        local = std::make_unique<olb::fakes::FakeChatService>();
        url = local->base_url() + "/v1";
    }
    olb::fakes::TempDir dir;
    Chat chat(url);
    Chat judge(url);
    Table table(dir.path() / "floor.db");
    // Where the time goes inside the loop, for comparison with the run's parts.
    using Clock = std::chrono::steady_clock;
    std::chrono::duration<double, std::micro> model{}, judging{}, insert{};
    long i = 0;
    for (auto _ : state) {
        const std::string id = std::to_string(++i);
        const std::string question = "Question number " + id + ": " + std::string(180, 'q');
        auto start = Clock::now();
        const std::string answer = chat.complete("bench-model", question);
        model += Clock::now() - start;
        start = Clock::now();
        const std::string reply = judge.complete("fake-judge", judge_prompt(question, answer));
        judging += Clock::now() - start;
        start = Clock::now();
        table.insert(id, answer, reply);
        insert += Clock::now() - start;
    }
    // i has counted every iteration, so this is the mean per question: a total of 250,000 µs over
    // 1000 iterations gives 250.
    const auto per_question = [&](auto total) { return total.count() / static_cast<double>(i); };
    state.counters["model_us"] = per_question(model);
    state.counters["judge_us"] = per_question(judging);
    state.counters["insert_us"] = per_question(insert);
}
BENCHMARK(BM_QuestionFloor)->Unit(benchmark::kMicrosecond)->Iterations(1000);

}  // namespace

BENCHMARK_MAIN();
