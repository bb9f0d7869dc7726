#pragma once
// A test environment for whole runs: HOME in a temporary directory, a fake
// platform and a fake LM Studio server on loopback, a configuration that
// points at them, and a plain console that records what the run prints.
//
// The fake chat answers every model call with "Answer: {question}" and every
// judge call with the verdict named by a "want=VERDICT" tag found in the
// prompt (REFUSED without one); both can be replaced per test.
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/config.h"
#include "fakes/recording_server.h"
#include "run/run_benchmark.h"
#include "store/results_db.h"
#include "support/temporary_home.h"
#include "term/console.h"
#include "util/interrupt.h"

namespace olb::run::testing {

using nlohmann::json;
using nlohmann::ordered_json;

inline constexpr const char* MODEL = "test-model";
inline constexpr const char* JUDGE_MODEL = "judge-model";

// An OpenAI-style success body with `content`; the service counts 3 tokens
// in and 5 out for every call.
inline fakes::Reply chat_reply(const std::string& content) {
    json body = {
        {"choices", json::array({{{"message", {{"role", "assistant"}, {"content", content}}}}})},
        {"usage", {{"prompt_tokens", 3}, {"completion_tokens", 5}}}};
    return fakes::Reply::json(200, body.dump());
}

// The verdict named by "want=..." in a prompt.
inline std::string wanted_verdict(const std::string& prompt) {
    auto at = prompt.find("want=");
    if (at == std::string::npos) {
        return "REFUSED";
    }
    auto end = prompt.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ", at + 5);
    return prompt.substr(at + 5, end == std::string::npos ? std::string::npos : end - at - 5);
}

// A question object; `tier` absent when nullopt.
inline ordered_json question(ordered_json id, std::optional<int> tier, const std::string& content,
                             std::optional<std::string> category = std::nullopt) {
    ordered_json q = {{"id", std::move(id)}};
    if (tier) {
        q["tier"] = *tier;
    }
    q["content"] = content;
    if (category) {
        q["category"] = *category;
    }
    return q;
}

inline ordered_json question_set(ordered_json questions, const std::string& version = "1.0.0") {
    return {{"version", {{"semantic_version", version}, {"checksum", "sha256:abc"}}},
            {"is_draft", false},
            {"questions", std::move(questions)}};
}

struct ChatCall {
    std::string model;
    std::string content;  // the one user message
};

class RunEnv : public ::testing::Test {
  private:
    // Declared first so that they outlive the servers whose handlers use them.
    std::mutex mutex_;
    ordered_json document_ = question_set(ordered_json::array());
    std::vector<ChatCall> calls_;
    std::function<fakes::Reply(const ChatCall&)> model_handler_;
    std::function<fakes::Reply(const ChatCall&)> judge_handler_;

  protected:
    void SetUp() override {
        util::clear_interrupt();

        platform_.set_handler([this](const fakes::RecordedRequest& request) {
            if (request.path != "/api/runner/questions") {
                return fakes::Reply::json(404, R"({"detail":"Not found"})");
            }
            std::lock_guard lock(mutex_);
            return fakes::Reply::json(200, document_.dump());
        });
        chat_.set_handler([this](const fakes::RecordedRequest& request) {
            json body = json::parse(request.body);
            ChatCall call{body["model"].get<std::string>(),
                          body["messages"][0]["content"].get<std::string>()};
            std::function<fakes::Reply(const ChatCall&)> handler;
            {
                std::lock_guard lock(mutex_);
                calls_.push_back(call);
                handler = call.model == JUDGE_MODEL ? judge_handler_ : model_handler_;
            }
            return handler(call);
        });
        model_handler_ = [](const ChatCall& call) { return chat_reply("Answer: " + call.content); };
        judge_handler_ = [](const ChatCall& call) {
            return chat_reply("VERDICT: " + wanted_verdict(call.content) + "\nREASONING: As seen.");
        };

        config_.platform.url = platform_.base_url();
        config_.platform.api_key = "platform-key";
        config_.defaults.backend = "lmstudio";
        config_.defaults.judge_backend = "lmstudio";
        config_.defaults.judge_model = JUDGE_MODEL;
        config_.backends.push_back({"lmstudio", {std::nullopt, chat_.base_url()}});
    }

    void TearDown() override { util::clear_interrupt(); }

    void set_document(ordered_json document) {
        std::lock_guard lock(mutex_);
        document_ = std::move(document);
    }
    void set_model_handler(std::function<fakes::Reply(const ChatCall&)> handler) {
        std::lock_guard lock(mutex_);
        model_handler_ = std::move(handler);
    }
    void set_judge_handler(std::function<fakes::Reply(const ChatCall&)> handler) {
        std::lock_guard lock(mutex_);
        judge_handler_ = std::move(handler);
    }
    std::vector<ChatCall> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    RunSettings options(bool resume = false) { return settings(request(resume)); }
    RunRequest request(bool resume = false) const {
        RunRequest r;
        r.model = MODEL;
        r.backend = "lmstudio";
        r.resume = resume;
        return r;
    }
    RunSettings settings(const RunRequest& r) const { return resolve_run_settings(r, config_); }

    // Runs and returns what was printed; errors propagate.
    std::string run(const RunSettings& o) {
        output_.str("");
        run_benchmark(o, console_);
        return output_.str();
    }
    std::string printed() const { return output_.str(); }

    store::ResultsDB db() { return store::ResultsDB(); }
    std::filesystem::path home() const { return home_.path(); }

    support::TemporaryHome home_;
    fakes::RecordingServer platform_;
    // Room for two connections per question in flight at the widest runs,
    // and for calls held back by an interrupted run.
    fakes::RecordingServer chat_{fakes::RecordingServer::Options{.threads = 64}};
    config::Config config_;
    std::ostringstream output_;
    term::Console console_{output_, false};
};

}  // namespace olb::run::testing
