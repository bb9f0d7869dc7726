// One chat call through a backend against a loopback fake that answers at
// once, next to the same request posted by the HTTP client alone and by bare
// libcurl, each on a reused connection. Client vs bare libcurl is what the
// HTTP client adds; backend vs client is the JSON request and answer work.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <set>
#include <string>

#include "backends/openai_backend.h"
#include "fakes/fake_chat.h"
#include "fakes/recording_server.h"
#include "net/http_client.h"

namespace {

using olb::fakes::RecordingServer;
using olb::fakes::Reply;

// A judge-prompt-sized question and a paragraph-sized answer.
const std::string QUESTION(2000, 'q');
const std::string ANSWER(1000, 'a');
constexpr int CLEAR_EVERY = 1000;  // keeps the recorded requests from piling up

struct Fixture {
    RecordingServer server;
    Fixture() {
        const std::string body = olb::fakes::openai_completion_body("bench-model", ANSWER);
        server.set_handler(
            [body](const olb::fakes::RecordedRequest&) { return Reply::json(200, body); });
    }
};

void BM_BackendComplete(benchmark::State& state) {
    Fixture fixture;
    olb::backends::OpenAIBackend backend("sk-bench", fixture.server.base_url() + "/v1");
    const std::vector<olb::backends::ChatMessage> messages{{"user", QUESTION}};
    int count = 0;
    for (auto _ : state) {
        auto result = backend.complete(messages, "bench-model");
        benchmark::DoNotOptimize(result);
        if (++count % CLEAR_EVERY == 0) {
            fixture.server.clear_requests();
        }
    }
    // Distinct client ports among the requests since the last clearing (plus
    // one more call, so there is at least one): 1 when every call came on the
    // same connection.
    backend.complete(messages, "bench-model");
    std::set<int> ports;
    for (const auto& request : fixture.server.requests()) {
        ports.insert(request.remote_port);
    }
    state.counters["connections"] = static_cast<double>(ports.size());
}
BENCHMARK(BM_BackendComplete)->Unit(benchmark::kMicrosecond);

// The request body exactly as the backend sends it.
std::string request_body() {
    return R"({"model":"bench-model","messages":[{"role":"user","content":")" + QUESTION +
           R"("}]})";
}

void BM_HttpClientPost(benchmark::State& state) {
    Fixture fixture;
    olb::net::HttpClient client(
        olb::net::ClientOptions{.base_url = fixture.server.base_url() + "/v1",
                                .default_headers = {{"Authorization", "Bearer sk-bench"}},
                                .timeouts = olb::net::Timeouts::all(std::chrono::seconds(120))});
    const std::string body = request_body();
    int count = 0;
    for (auto _ : state) {
        auto response = client.post_json("/chat/completions", body);
        benchmark::DoNotOptimize(response);
        if (++count % CLEAR_EVERY == 0) {
            fixture.server.clear_requests();
        }
    }
}
BENCHMARK(BM_HttpClientPost)->Unit(benchmark::kMicrosecond);

size_t collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

void BM_BareCurl(benchmark::State& state) {
    Fixture fixture;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* curl = curl_easy_init();
    const std::string url = fixture.server.base_url() + "/v1/chat/completions";
    const std::string body = request_body();
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Authorization: Bearer sk-bench");
    headers = curl_slist_append(headers, "Content-Type: application/json");
    headers = curl_slist_append(headers, "Expect:");
    std::string answer;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    int count = 0;
    for (auto _ : state) {
        answer.clear();
        if (curl_easy_perform(curl) != CURLE_OK) {
            state.SkipWithError("request failed");
            break;
        }
        benchmark::DoNotOptimize(answer);
        if (++count % CLEAR_EVERY == 0) {
            fixture.server.clear_requests();
        }
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
}
BENCHMARK(BM_BareCurl)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
