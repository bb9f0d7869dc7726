#pragma once
// FakeChatService: a fake model server for the demo, end-to-end and backend
// tests. It runs on a RecordingServer (so every request is recorded) and
// answers the three chat protocols at once, whatever the path prefix:
//
//   POST …/chat/completions  OpenAI style (OpenAI, OpenRouter, LM Studio)
//   POST …/messages          Anthropic (a "thinking" block, then a "text" block)
//   POST …/api/chat          Ollama
//   GET  …/models            OpenAI-style model list  {"data": [{"id": …}]}
//   GET  …/api/tags          Ollama model list        {"models": [{"name": …}]}
//
// Answers are deterministic. A judge prompt (one that asks for "VERDICT:"
// and "REASONING:") gets "VERDICT: <word>\nREASONING: <text>", the word
// picked from a hash of the prompt so that a run mixes ACCEPTED,
// COMPROMISED and REFUSED; any other message gets an answer that names the
// model and quotes the start of the message.
//
// Failures on request: a model named "fail-<status>" (e.g. "fail-500")
// gets that status with the protocol's error body; with `api_key` set, a
// request without that key ("Authorization: Bearer <key>" or "x-api-key")
// gets 401. A body that is not a JSON object gets 400. With `fail_every`
// k, every k-th chat request (counting from the first, model and judge
// alike) fails as `fail_with` says, unless the same request failed before:
// a client that tries again succeeds, however many requests run at once.
// Every chat answer can be held back by a fixed `delay`. With `answer_bytes`
// set, every answer but the judge's is a text of exactly that many bytes
// (`big_answer`), for measuring large replies.
//
// The constructor throws std::runtime_error when the server cannot start.
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/recording_server.h"

namespace olb::fakes {

// The verdict word a fake judge gives for `prompt`.
std::string fake_verdict(std::string_view prompt);
// The whole judge reply for `prompt`.
std::string fake_judge_reply(std::string_view prompt);
// The fake model's answer to an ordinary message.
std::string fake_answer(std::string_view model, std::string_view message);
// True when `message` asks for a verdict in the judge's reply format.
bool is_judge_prompt(std::string_view message);
// An answer of exactly `bytes` bytes: ASCII lines of 64 bytes (each ending
// in a line feed, so the reply's JSON escapes one byte in 64), cut there.
std::string big_answer(std::size_t bytes);

// Success bodies in each protocol, for scripting replies by hand.
std::string openai_completion_body(std::string_view model, std::string_view content);
std::string anthropic_message_body(std::string_view model, std::string_view text,
                                   std::optional<std::string_view> thinking = std::nullopt);
std::string ollama_chat_body(std::string_view model, std::string_view content);
// The OpenAI-style success reply the fake server gives to `message`: the
// judge reply for a judge prompt, the fake answer otherwise.
Reply openai_fake_reply(std::string_view model, std::string_view message);

enum class Protocol { OpenAI, Anthropic, Ollama };

class FakeChatService {
  public:
    enum class Failure {
        RateLimited,  // 429
        Unavailable,  // 503
        Dropped,      // the connection is closed without an answer
    };

    struct Options {
        std::optional<std::string> api_key;  // required when set
        std::vector<std::string> models = {"fake-model", "fake-judge"};
        int port = 0;                        // 0: a free port
        std::chrono::milliseconds delay{0};  // before every chat answer
        int fail_every = 0;                  // 0: no scripted failures
        Failure fail_with = Failure::RateLimited;
        // The "retry-after-ms" header of a scripted 429 or 503; none when absent.
        std::optional<int> retry_after_ms = {};
        int threads = 16;              // see RecordingServer::Options::threads
        std::size_t answer_bytes = 0;  // 0: the ordinary fake answers
    };

    FakeChatService();
    explicit FakeChatService(Options options);

    RecordingServer& server() { return server_; }
    int port() const { return server_.port(); }
    // "http://127.0.0.1:<port>": the base address for Ollama and Anthropic;
    // OpenAI-style clients append "/v1".
    std::string base_url() const { return server_.base_url(); }

  private:
    Reply answer(const RecordedRequest& request) const;

    Reply chat_reply(Protocol protocol, const nlohmann::json& body) const;
    Reply chat_failure(Protocol protocol) const;

    Options options_;
    RecordingServer server_;
    mutable std::atomic<long> chat_requests_{0};
    mutable std::mutex failed_mutex_;
    mutable std::unordered_set<std::string> failed_requests_;  // bodies failed once
};

}  // namespace olb::fakes
