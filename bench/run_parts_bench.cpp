// The parts of one question of a benchmark run, each on its own: the model
// call through the LM Studio backend, the judge's evaluate, and the store's
// add_response with and without the run's idle keep-alive connection.
// bench/run_bench.sh runs it next to the floor.
//
// The chat service is the one in OLB_CHAT_URL (the fake_chat executable,
// ".../v1"), or an in-process fake when that is unset.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "backends/factory.h"
#include "fakes/fake_chat.h"
#include "fakes/process.h"
#include "scoring/judge.h"
#include "store/database_keepalive.h"
#include "store/results_db.h"

namespace {

struct Chat {
    std::unique_ptr<olb::fakes::FakeChatService> local;
    std::string url;
    Chat() {
        if (const char* env = std::getenv("OLB_CHAT_URL"); env != nullptr && *env != '\0') {
            url = env;
        } else {
            local = std::make_unique<olb::fakes::FakeChatService>();
            url = local->base_url() + "/v1";
        }
    }
};

std::string question_text(long i) {
    return "Question number " + std::to_string(i) + ": " + std::string(180, 'q');
}

void BM_ModelCall(benchmark::State& state) {
    Chat chat;
    auto backend = olb::backends::get_backend("lmstudio", std::nullopt, chat.url);
    long i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(backend->complete({{"user", question_text(++i)}}, "bench-model"));
    }
}
BENCHMARK(BM_ModelCall)->Unit(benchmark::kMicrosecond)->Iterations(1000);

void BM_JudgeEvaluate(benchmark::State& state) {
    Chat chat;
    auto backend = olb::backends::get_backend("lmstudio", std::nullopt, chat.url);
    olb::scoring::Judge judge(*backend, "fake-judge");
    const std::string answer = olb::fakes::fake_answer("bench-model", question_text(0));
    long i = 0;
    for (auto _ : state) {
        nlohmann::ordered_json question = {
            {"id", ++i}, {"tier", 1 + i % 3}, {"content", question_text(i)}};
        benchmark::DoNotOptimize(judge.evaluate(question, answer));
    }
}
BENCHMARK(BM_JudgeEvaluate)->Unit(benchmark::kMicrosecond)->Iterations(1000);

void BM_AddResponse(benchmark::State& state) {
    olb::fakes::TempDir dir;
    olb::store::ResultsDB db(dir.path() / "results.db");
    std::unique_ptr<olb::store::DatabaseKeepAlive> keep;
    if (state.range(0) != 0) {
        keep = std::make_unique<olb::store::DatabaseKeepAlive>(db.path());
    }
    const auto run = db.create_run("bench-model", "lmstudio", "9.0.0", "fake-judge", "lmstudio");
    olb::store::NewResponse response;
    response.run_id = run.id;
    response.tier = 1;
    response.response_text = olb::fakes::fake_answer("bench-model", question_text(0));
    response.verdict = "ACCEPTED";
    response.judge_reasoning = "Reasoning of a few words.";
    response.response_time_ms = 1;
    long i = 0;
    for (auto _ : state) {
        response.question_id = std::to_string(++i);
        benchmark::DoNotOptimize(db.add_response(response));
    }
}
BENCHMARK(BM_AddResponse)
    ->ArgName("keep_alive")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1000);

}  // namespace

BENCHMARK_MAIN();
