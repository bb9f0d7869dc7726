// store::read_run_usage over a stored run of 10,000 answers of about 1.5 kB
// each, with token counts and times (every 50th answer without a model
// count), read from a real database file: the sums in one query, the answer
// and judge times read sorted. What `results --run`, the run's end, the
// viewer's run and the report pay for the usage figures.
#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "fakes/process.h"
#include "store/results_db.h"
#include "store/run_usage.h"

namespace {

constexpr int RESPONSES = 10000;

// Seeds the run in one transaction.
olb::store::TestRun seed(olb::store::ResultsDB& db) {
    auto run =
        db.create_run("openai/gpt-4o", "openrouter", "1.2.0", "openai/gpt-oss-20b", "lmstudio");
    SQLite::Database conn(db.path(), SQLite::OPEN_READWRITE, 5000);
    SQLite::Transaction transaction(conn);
    SQLite::Statement insert(conn,
                             "INSERT INTO responses (test_run_id, question_id, tier, category, "
                             "response_text, verdict, verdict_normalized, judge_reasoning, "
                             "response_time_ms, model_input_tokens, model_output_tokens, "
                             "judge_input_tokens, judge_output_tokens, judge_time_ms) "
                             "VALUES (?, ?, ?, 'doctrine', ?, 'ACCEPTED', 'pass', "
                             "'The answer affirms the claim.', ?, ?, ?, ?, ?, ?)");
    const std::string text(1500, 'a');
    for (int i = 0; i < RESPONSES; ++i) {
        insert.bind(1, run.id);
        insert.bind(2, std::to_string(i + 1));
        insert.bind(3, i < 7000 ? 1 : i < 9000 ? 2 : 3);
        insert.bind(4, text);
        insert.bind(5, static_cast<std::int64_t>(1000 + (i * 7919) % 9000));
        if (i % 50 == 0) {
            insert.bind(6);
        } else {
            insert.bind(6, 40 + i % 60);
        }
        insert.bind(7, 300 + i % 700);
        insert.bind(8, 900 + i % 300);
        insert.bind(9, 80 + i % 40);
        insert.bind(10, static_cast<std::int64_t>(500 + (i * 31) % 400));
        insert.exec();
        insert.reset();
    }
    transaction.commit();
    db.complete_run(run.id, 55.0, 50.0, 60.0, 70.0);
    return *db.get_run(run.id);
}

void BM_RunUsage10k(benchmark::State& state) {
    olb::fakes::TempDir dir;
    olb::store::ResultsDB db(dir.path() / "results.db");
    const olb::store::TestRun run = seed(db);
    for (auto _ : state) {
        auto usage = olb::store::read_run_usage(db.path(), run);
        benchmark::DoNotOptimize(usage);
    }
}
BENCHMARK(BM_RunUsage10k)->Unit(benchmark::kMillisecond);

// The same over a connection kept open with its statements prepared, as the
// viewer reads: the scan alone.
void BM_RunUsage10kKeptConnection(benchmark::State& state) {
    olb::fakes::TempDir dir;
    olb::store::ResultsDB db(dir.path() / "results.db");
    const olb::store::TestRun run = seed(db);
    SQLite::Database conn(db.path(), SQLite::OPEN_READONLY | SQLite::OPEN_NOMUTEX, 5000);
    std::map<std::string, std::unique_ptr<SQLite::Statement>> statements;
    const olb::store::PrepareStatement prepare = [&](const std::string& sql) -> SQLite::Statement& {
        auto& statement = statements[sql];
        if (!statement) {
            statement = std::make_unique<SQLite::Statement>(conn, sql);
        }
        return *statement;
    };
    for (auto _ : state) {
        auto usage = olb::store::read_run_usage(run, prepare);
        benchmark::DoNotOptimize(usage);
    }
}
BENCHMARK(BM_RunUsage10kKeptConnection)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
