// The token counts each service family reports, read from its reply shape:
// present, missing, or not a whole number of at least 0 (then unknown).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "backend_kinds.h"
#include "fakes/recording_server.h"

namespace olb::backends {
namespace {

using fakes::RecordingServer;
using fakes::Reply;
using testing::Kind;

struct Case {
    const char* name;
    // The reported counts as JSON values; discarded: left out; a text
    // "raw:…" is written into the body as the literal after "raw:".
    nlohmann::json input;
    nlohmann::json output;
    std::optional<std::int64_t> expected_input;
    std::optional<std::int64_t> expected_output;
};

const nlohmann::json LEFT_OUT = nlohmann::json::value_t::discarded;

const Case CASES[] = {
    {"Both", 12, 340, 12, 340},
    {"Zero", 0, 0, 0, 0},
    {"OnlyOutput", LEFT_OUT, 7, std::nullopt, 7},
    {"Neither", LEFT_OUT, LEFT_OUT, std::nullopt, std::nullopt},
    {"Text", "12", "34", std::nullopt, std::nullopt},
    {"Fraction", 12.0, 3.5, std::nullopt, std::nullopt},
    {"Negative", -1, -40, std::nullopt, std::nullopt},
    {"Null", nullptr, nullptr, std::nullopt, std::nullopt},
    {"BeyondInt64", 18446744073709551615ULL, 9223372036854775807LL, std::nullopt,
     9223372036854775807LL},
    // Beyond a double's range: unknown, and the answer is kept.
    {"BeyondDouble", "raw:1e999", "raw:-1e999", std::nullopt, std::nullopt},
    {"OneBeyondDouble", 12, "raw:1e999", 12, std::nullopt},
};

// The reply's text with every "raw:…" text written as its literal.
std::string body_text(const nlohmann::json& reply) {
    std::string body = reply.dump();
    for (std::size_t at = body.find("\"raw:"); at != std::string::npos;
         at = body.find("\"raw:", at)) {
        const std::size_t end = body.find('"', at + 1);
        body.replace(at, end + 1 - at, body.substr(at + 5, end - at - 5));
    }
    return body;
}

// The member names of each family: the counts sit in "usage" except for
// Ollama, which puts them on the reply itself.
struct Family {
    const char* usage;
    const char* input;
    const char* output;
};

Family family_of(Kind kind) {
    switch (kind) {
        case Kind::Anthropic:
            return {"usage", "input_tokens", "output_tokens"};
        case Kind::Ollama:
            return {nullptr, "prompt_eval_count", "eval_count"};
        default:
            return {"usage", "prompt_tokens", "completion_tokens"};
    }
}

class TokenCountsTest : public ::testing::TestWithParam<Kind> {};

TEST_P(TokenCountsTest, ReadsWhatTheReplyCarriesAndNothingElse) {
    RecordingServer server;
    const Family family = family_of(GetParam());
    for (const Case& c : CASES) {
        nlohmann::json reply = nlohmann::json::parse(testing::success_body(GetParam(), "ok"));
        nlohmann::json& counts = family.usage ? reply[family.usage] : reply;
        if (family.usage) {
            counts = nlohmann::json::object();
        }
        counts.erase(family.input);
        counts.erase(family.output);
        if (!c.input.is_discarded()) {
            counts[family.input] = c.input;
        }
        if (!c.output.is_discarded()) {
            counts[family.output] = c.output;
        }
        server.enqueue(Reply::json(200, body_text(reply)));
        const auto result = testing::make_backend(GetParam(), server.base_url())
                                ->complete(testing::user_message("Q"), "m");
        EXPECT_EQ(result.text, "ok") << c.name;
        EXPECT_EQ(result.tokens.input, c.expected_input) << c.name;
        EXPECT_EQ(result.tokens.output, c.expected_output) << c.name;
    }
}

TEST(TokenCounts, AUsageThatIsNoObjectCountsNothing) {
    RecordingServer server;
    for (Kind kind : {Kind::OpenAI, Kind::Anthropic}) {
        nlohmann::json reply = nlohmann::json::parse(testing::success_body(kind, "ok"));
        reply[family_of(kind).usage] = 5;
        server.enqueue(Reply::json(200, reply.dump()));
        const auto result = testing::make_backend(kind, server.base_url())
                                ->complete(testing::user_message("Q"), "m");
        EXPECT_FALSE(result.tokens.input.has_value()) << testing::kind_name(kind);
        EXPECT_FALSE(result.tokens.output.has_value()) << testing::kind_name(kind);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryBackend, TokenCountsTest,
                         ::testing::Values(Kind::OpenAI, Kind::OpenRouter, Kind::LMStudio,
                                           Kind::Anthropic, Kind::Ollama),
                         [](const auto& info) { return testing::kind_name(info.param); });

}  // namespace
}  // namespace olb::backends
