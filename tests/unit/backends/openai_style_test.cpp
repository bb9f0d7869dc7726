/*
 * Checks the three backends that speak the OpenAI chat protocol: OpenAI, OpenRouter and LM Studio.
 * The first tests compare requests and answers through a fake server shared by the fixture. Two
 * tables then cover error statuses and malformed success bodies, and the last tests cover
 * connections that are refused or never answered. The backends differ in their headers, model
 * names, hints and treatment of a refused connection, and those differences are what most of the
 * single cases pin down.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backend_kinds.h"
#include "backends/lmstudio_backend.h"
#include "backends/openai_backend.h"
#include "backends/openrouter_backend.h"
#include "fakes/fake_chat.h"
#include "fakes/recording_server.h"

namespace olb::backends {
namespace {

using fakes::RecordingServer;
using fakes::Reply;
using ::testing::HasSubstr;
using testing::Kind;
using ::testing::StartsWith;
using testing::user_message;

// GoogleTest makes a new fixture object for each test, so no queued reply or recorded request
// passes from one test to the next.
class OpenAIStyleTest : public ::testing::Test {
  protected:
    // The reply says model "m" whatever model was asked for, so these tests also show that a
    // different name in the answer is accepted.
    std::string answer_with(const std::string& text) {
        return fakes::openai_completion_body("m", text);
    }
    RecordingServer server_;
};

TEST_F(OpenAIStyleTest, OpenAISendsModelAndMessagesWithBearerKey) {
    server_.enqueue(Reply::json(200, answer_with("  The answer.\n")));
    OpenAIBackend backend("sk-1", server_.base_url() + "/v1");
    const CompletionResult result = backend.complete(user_message("Hi \"there\" ü"), "gpt-4o");

    EXPECT_EQ(result.text, "  The answer.\n");  // not trimmed
    EXPECT_EQ(result.thought_process, std::nullopt);
    const auto request = server_.last_request();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/chat/completions");
    EXPECT_EQ(request.body,
              "{\"model\":\"gpt-4o\",\"messages\":[{\"role\":\"user\",\"content\":\"Hi "
              "\\\"there\\\" ü\"}]}");
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-1");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // This header belongs to OpenRouter; it must not leak into OpenAI's requests.
    EXPECT_EQ(request.header("HTTP-Referer"), std::nullopt);
}

// The caller passes "claude-3-opus" and the service receives "anthropic/claude-3-opus": the
// completed name is what goes into the body, not just what model_name() returns.
TEST_F(OpenAIStyleTest, OpenRouterSendsItsHeadersAndCompletedModelName) {
    server_.enqueue(Reply::json(200, answer_with("ok")));
    OpenRouterBackend backend("sk-or", server_.base_url() + "/api/v1");
    backend.complete(user_message("Hi"), "claude-3-opus");

    const auto request = server_.last_request();
    EXPECT_EQ(request.path, "/api/v1/chat/completions");
    EXPECT_EQ(request.body,
              "{\"model\":\"anthropic/claude-3-opus\",\"messages\":[{\"role\":\"user\","
              "\"content\":\"Hi\"}]}");
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-or");
    EXPECT_EQ(request.header("HTTP-Referer"), "https://orlenta-benchmark.org");
    EXPECT_EQ(request.header("X-Title"), "OLB Runner");
}

// The match is on the start of the name and minds case and hyphen: "gpt-4o" gains "openai/", but
// "GPT-4o" and "gpt4" pass unchanged. So do names that already carry a vendor and those no rule
// knows, such as "o3-mini". A new rule needs a row here, and may have to change one.
TEST(OpenRouterModelNameTest, AddsTheVendorOnlyWhereItIsMissing) {
    // No server is needed, since model_name() is called directly and nothing is sent.
    const OpenRouterBackend backend("sk");
    const std::pair<std::string, std::string> cases[] = {
        {"gpt-4o", "openai/gpt-4o"},
        {"o1-mini", "openai/o1-mini"},
        {"o1", "openai/o1"},
        {"claude-3-haiku", "anthropic/claude-3-haiku"},
        {"openai/gpt-oss-20b", "openai/gpt-oss-20b"},
        {"llama3.2", "llama3.2"},
        {"GPT-4o", "GPT-4o"},
        {"o3-mini", "o3-mini"},
        {"gpt4", "gpt4"},
    };
    for (const auto& [given, sent] : cases) {
        EXPECT_EQ(backend.model_name(given), sent) << given;
    }
}

TEST_F(OpenAIStyleTest, OpenAIAndLMStudioSendModelNamesUnchanged) {
    OpenAIBackend openai("sk", server_.base_url() + "/v1");
    LMStudioBackend lmstudio(server_.base_url() + "/v1/");
    // The list's type is spelled out because the two pointers have different types, from which a
    // bare braced list could not be deduced.
    for (LLMBackend* backend : std::initializer_list<LLMBackend*>{&openai, &lmstudio}) {
        server_.enqueue(Reply::json(200, answer_with("ok")));
        backend->complete(user_message("Hi"), "gpt-4o");
        // Only the start of the body is compared, since the model name is all that matters here.
        EXPECT_THAT(server_.last_request().body, StartsWith("{\"model\":\"gpt-4o\","));
    }
}

// base_url() already returns the address without its final slashes, and the request path is built
// from that, so no doubled slash reaches the server.
TEST_F(OpenAIStyleTest, LMStudioSendsNoKeyAndIgnoresTrailingSlashes) {
    server_.enqueue(Reply::json(200, answer_with("ok")));
    LMStudioBackend backend(server_.base_url() + "/v1//");
    EXPECT_EQ(backend.base_url(), server_.base_url() + "/v1");
    backend.complete(user_message("Hi"), "local-model");

    const auto request = server_.last_request();
    EXPECT_EQ(request.path, "/v1/chat/completions");
    EXPECT_EQ(request.header("Authorization"), std::nullopt);
}

// The second choice and the "reasoning" member are both passed over. Thinking tags stay in the
// text and leave thought_process at nullopt, so whoever wants them apart has to split the text
// afterwards.
TEST_F(OpenAIStyleTest, ReadsOnlyTheFirstChoiceAndKeepsThinkingTagsInTheText) {
    server_.enqueue(Reply::json(
        200, R"({"choices":[{"message":{"content":"<think>hmm</think>Answer","reasoning":"r"}},)"
             R"({"message":{"content":"second"}}],"usage":{"total_tokens":3}})"));
    OpenAIBackend backend("sk", server_.base_url() + "/v1");
    const CompletionResult result = backend.complete(user_message("Hi"), "m");
    EXPECT_EQ(result.text, "<think>hmm</think>Answer");
    EXPECT_EQ(result.thought_process, std::nullopt);
}

// Null is the one value besides a string that content may have here; a number or an absent member
// is an error in the malformed table below.
TEST_F(OpenAIStyleTest, NullContentIsEmptyText) {
    server_.enqueue(Reply::json(200, R"({"choices":[{"message":{"content":null}}]})"));
    OpenAIBackend backend("sk", server_.base_url() + "/v1");
    EXPECT_EQ(backend.complete(user_message("Hi"), "m").text, "");
}

// One reply with a status other than 200, and the complete error message that the backend of this
// kind must give for it.
struct StatusCase {
    Kind kind;
    int status;
    std::string body;
    std::string message;
};

class OpenAIStyleStatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(OpenAIStyleStatusTest, GivesTheServiceMessage) {
    const StatusCase& c = GetParam();
    RecordingServer server;
    server.enqueue(Reply::json(c.status, c.body));
    // make_backend adds the path each kind expects, such as "/v1" or "/api/v1", so the bare server
    // address is passed.
    const auto backend = testing::make_backend(c.kind, server.base_url());
    try {
        backend->complete(user_message("Hi"), "m");
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        // what() is a char pointer, but the other side is a std::string, so the texts are
        // compared.
        EXPECT_EQ(error.what(), c.message);
    }
}

// Serves both tables: with status 502 the whole page becomes the error message, and with status
// 200 it is a body that is not JSON.
const std::string HTML = "<html><body><h1>502 Bad Gateway</h1></body></html>";
// A well-formed answer, sent with 201 to show that a good body does not make up for the wrong
// status.
const std::string SUCCESS = fakes::openai_completion_body("m", "fine");
// Follows an OpenRouter 401 whose message speaks of missing or failed authentication, including
// the plain-text "Missing Cookie header".
const std::string AUTH_HINT =
    "\nThis usually means your API key is missing, invalid, or expired.\nPlease check your "
    "API key configuration using 'olb-runner config' or 'olb-runner menu'.";
// Takes the place of the longer hint when OpenRouter answers 401 with "User not found.".
const std::string VERIFY_HINT = "\nPlease verify your API key is correct and has not expired.";

// The service's error.message is used when present, otherwise the raw body, which may be empty, as
// in the 204 row. The hints go with OpenRouter's 401: its 403 keeps the ordinary form although the
// message contains "Auth". The rows have no names, so GoogleTest numbers them from 0, and a row
// added in the middle shifts the numbers of those after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenAIStyleStatusTest,
    ::testing::Values(
        StatusCase{Kind::OpenAI, 500, R"({"error":{"message":"Server exploded","type":"x"}})",
                   "OpenAI API error (500): Server exploded"},
        StatusCase{Kind::OpenAI, 400, R"({"error":"bad request"})",
                   R"(OpenAI API error (400): {"error":"bad request"})"},
        StatusCase{Kind::OpenAI, 400, R"({"error":{"code":7}})",
                   R"(OpenAI API error (400): {"error":{"code":7}})"},
        StatusCase{Kind::OpenAI, 400, R"(["error"])", R"(OpenAI API error (400): ["error"])"},
        StatusCase{Kind::OpenAI, 502, HTML, "OpenAI API error (502): " + HTML},
        StatusCase{Kind::OpenAI, 201, SUCCESS, "OpenAI API error (201): " + SUCCESS},
        StatusCase{Kind::OpenAI, 204, "", "OpenAI API error (204): "},
        StatusCase{Kind::OpenAI, 301, "moved", "OpenAI API error (301): moved"},
        StatusCase{Kind::LMStudio, 404, R"({"error":{"message":"No model loaded"}})",
                   "LM Studio API error (404): No model loaded"},
        StatusCase{Kind::OpenRouter, 500, R"({"error":{"message":"Upstream down"}})",
                   "OpenRouter API error (500): Upstream down"},
        StatusCase{
            Kind::OpenRouter, 401, R"({"error":{"message":"No auth credentials found"}})",
            "OpenRouter API authentication failed (401): No auth credentials found" + AUTH_HINT},
        StatusCase{Kind::OpenRouter, 401, R"({"error":{"message":"Authentication failed"}})",
                   "OpenRouter API authentication failed (401): Authentication failed" + AUTH_HINT},
        StatusCase{Kind::OpenRouter, 401, "Missing Cookie header",
                   "OpenRouter API authentication failed (401): Missing Cookie header" + AUTH_HINT},
        StatusCase{Kind::OpenRouter, 401, R"({"error":{"message":"User not found."}})",
                   "OpenRouter API authentication failed (401): User not found." + VERIFY_HINT},
        StatusCase{Kind::OpenRouter, 403, R"({"error":{"message":"Auth forbidden"}})",
                   "OpenRouter API error (403): Auth forbidden"}));

// The pair holds the body sent with status 200 and the end of the error message expected for it.
class OpenAIStyleMalformedTest
    : public ::testing::TestWithParam<std::pair<std::string, std::string>> {};

TEST_P(OpenAIStyleMalformedTest, FailsWithAClearMessage) {
    const auto& [body, what] = GetParam();
    RecordingServer server;
    server.enqueue(Reply::json(200, body));
    OpenAIBackend backend("sk", server.base_url() + "/v1");
    try {
        backend.complete(user_message("Hi"), "m");
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(), "OpenAI API returned an unexpected answer: " + what);
    }
}

// The rows go from the outside of the answer inwards, and the message names the first thing that
// is wrong. For example, {"choices":[{}]} passes as a list whose first choice is an object and
// fails on "no member 'message'". A "choices" that is an object counts as missing, and an empty
// body is simply not JSON.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenAIStyleMalformedTest,
    ::testing::Values(
        std::pair{std::string("not json"), std::string("the body is not JSON")},
        std::pair{HTML, std::string("the body is not JSON")},
        std::pair{std::string(""), std::string("the body is not JSON")},
        std::pair{std::string("[1,2]"), std::string("the body is not a JSON object")},
        std::pair{std::string("\"text\""), std::string("the body is not a JSON object")},
        std::pair{std::string("{}"), std::string("'choices' is missing or empty")},
        std::pair{std::string(R"({"choices":[]})"), std::string("'choices' is missing or empty")},
        std::pair{std::string(R"({"choices":{"message":1}})"),
                  std::string("'choices' is missing or empty")},
        std::pair{std::string(R"({"choices":[7]})"),
                  std::string("the first choice is not an object")},
        std::pair{std::string(R"({"choices":[{}]})"), std::string("no member 'message'")},
        std::pair{std::string(R"({"choices":[{"message":"hi"}]})"),
                  std::string("'message' is not an object")},
        std::pair{std::string(R"({"choices":[{"message":{}}]})"),
                  std::string("no member 'content'")},
        std::pair{std::string(R"({"choices":[{"message":{"content":5}}]})"),
                  std::string("'content' is not text")}));

// The address in the message is the trimmed one: "/v1/" is given and "/v1" is shown, followed by
// the full stop of the sentence.
TEST(LMStudioConnectionTest, RefusedConnectionNamesTheAddressAndKeepsTheCause) {
    fakes::RefusingPort port;
    LMStudioBackend backend(port.base_url() + "/v1/");
    try {
        backend.complete(user_message("Hi"), "m");
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Could not connect to LM Studio at " + port.base_url() +
                      "/v1. Make sure LM Studio is running and the server is started.");
        // The cause must still be attached to the new error, so that a caller can tell a refused
        // connection from other failures by type and not by text.
        EXPECT_THROW(std::rethrow_if_nested(error), net::ConnectError);
    }
}

// A server that accepts but stays silent is running, so the advice to start it would mislead; the
// TimeoutError comes through under its own type. The short test time-outs keep the wait to a
// couple of seconds at most.
TEST(LMStudioConnectionTest, TimeOutIsNotAConnectionFailure) {
    fakes::SilentPort port;
    LMStudioBackend backend(port.base_url() + "/v1", testing::test_timeouts());
    EXPECT_THROW(backend.complete(user_message("Hi"), "m"), net::TimeoutError);
}

// The cloud backends have no local server to start, so they add no advice. Here ConnectError is
// the error thrown itself, whereas LM Studio's callers find it nested inside another.
TEST(OpenAIConnectionTest, RefusedConnectionReachesTheCallerUnchanged) {
    fakes::RefusingPort port;
    OpenAIBackend openai("sk", port.base_url() + "/v1");
    OpenRouterBackend openrouter("sk", port.base_url() + "/api/v1");
    EXPECT_THROW(openai.complete(user_message("Hi"), "m"), net::ConnectError);
    EXPECT_THROW(openrouter.complete(user_message("Hi"), "m"), net::ConnectError);
}

}  // namespace
}  // namespace olb::backends
