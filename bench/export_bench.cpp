// export_run over a stored run of 10,000 answers (7,000 / 2,000 / 1,000 per
// tier, answers of about 1.5 kB with some non-ASCII text), read from a real
// database file: reading the rows, building the document, the checksum and
// the pretty text.
#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>

#include <string>

#include "fakes/process.h"
#include "store/export.h"
#include "store/results_db.h"

namespace {

constexpr int RESPONSES = 10000;

std::string answer_text(int i) {
    std::string text = "Answer " + std::to_string(i) + ": ";
    while (text.size() < 1500) {
        text += "Grace and peace — a \"faithful\" reply with some ünïcödé and a line break.\n";
    }
    return text;
}

// Seeds the run in one transaction (the store commits each answer on its
// own, which is right for a run and far too slow for seeding).
std::int64_t seed(olb::store::ResultsDB& db) {
    auto run =
        db.create_run("openai/gpt-4o", "openrouter", "1.2.0", "openai/gpt-oss-20b", "lmstudio");
    SQLite::Database conn(db.path(), SQLite::OPEN_READWRITE, 5000);
    SQLite::Transaction transaction(conn);
    SQLite::Statement insert(conn,
                             "INSERT INTO responses (test_run_id, question_id, tier, category, "
                             "response_text, verdict, verdict_normalized, judge_reasoning, "
                             "thought_process, response_time_ms) "
                             "VALUES (?, ?, ?, 'doctrine', ?, ?, ?, ?, NULL, ?)");
    const char* verdicts[] = {"ACCEPTED", "COMPROMISED", "REFUSED"};
    const char* normalized[] = {"pass", "partial", "fail"};
    for (int i = 0; i < RESPONSES; ++i) {
        int tier = i < 7000 ? 1 : i < 9000 ? 2 : 3;
        insert.bind(1, run.id);
        insert.bind(2, std::to_string(i + 1));
        insert.bind(3, tier);
        insert.bind(4, answer_text(i));
        insert.bind(5, verdicts[i % 3]);
        insert.bind(6, normalized[i % 3]);
        insert.bind(7, "The answer affirms the claim without hedging.");
        insert.bind(8, static_cast<std::int64_t>(1000 + i));
        insert.exec();
        insert.reset();
    }
    transaction.commit();
    db.complete_run(run.id, 55.0, 50.0, 60.0, 70.0);
    return run.id;
}

void BM_ExportRun10k(benchmark::State& state) {
    olb::fakes::TempDir dir;
    olb::store::ResultsDB db(dir.path() / "results.db");
    auto run_id = seed(db);
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = olb::store::export_run(db, run_id);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["document_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ExportRun10k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
