// Whole runs against servers that send what no sound server would: huge
// error bodies, replies over the size limit, null judge replies, ids beyond
// 64 bits, tiers written as floats.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backends/reply_limit.h"
#include "run_env.h"

namespace olb::run::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using RunWithOutsideData = RunEnv;

// Checks that an error body of 100,000 characters is cut both in the database and on the console,
// for the model and for the judge.
TEST_F(RunWithOutsideData, HugeErrorTextsAreCutWhereShownAndStored) {
    set_document(question_set(ordered_json::array({question("q1", 1, "Q1")})));
    const std::string body(100000, 'x');
    set_model_handler([&body](const ChatCall&) { return fakes::Reply::text(500, body); });
    // The "é" takes two bytes in UTF-8 but is one code point, so a cut that counted bytes would
    // keep one "x" too few and fail the comparison.
    set_judge_handler([&body](const ChatCall&) { return fakes::Reply::text(503, "é" + body); });
    const std::string out = run(options());

    // 2,000 code points of the message, then what was left out.
    const std::string model_prefix = "LM Studio API error (500): ";
    // The prefix has 27 characters and counts towards the 2,000. So 1,973 of the body are kept and
    // 100,000 - 1,973 = 98,027 are reported as left out.
    const std::string model_message =
        model_prefix + std::string(2000 - model_prefix.size(), 'x') + " … (" +
        std::to_string(body.size() - (2000 - model_prefix.size())) + " more characters)";
    const std::string judge_prefix = "LM Studio API error (503): é";
    // The prefix is 29 bytes but 28 code points, so 1,972 "x" are kept and 98,028 are left out.
    const std::size_t judge_kept = 2000 - (judge_prefix.size() - 1);  // "é" is two bytes
    const std::string judge_message = judge_prefix + std::string(judge_kept, 'x') + " … (" +
                                      std::to_string(body.size() - judge_kept) +
                                      " more characters)";

    auto responses = db().get_responses(db().list_runs()[0].id);
    ASSERT_EQ(responses.size(), 1u);
    // The "[ERROR: " and "]" around the message are not part of the 2,000, and neither is "Judge
    // error: " below.
    EXPECT_EQ(responses[0].response_text, "[ERROR: " + model_message + "]");
    EXPECT_EQ(responses[0].judge_reasoning, "Judge error: " + judge_message);
    EXPECT_THAT(out, HasSubstr("Error getting response for question q1: " + model_message + "\n"));
    EXPECT_THAT(out, HasSubstr("Error judging question q1: " + judge_message + "\n"));
    // Two messages of about 2,000 characters fit well below this bound, while one uncut body
    // printed anywhere would break it.
    EXPECT_LT(out.size(), 10000u);
}

// The exact boundary: 27 characters of prefix and 1,973 of body make 2,000, so nothing is cut and
// no note about left-out characters is added.
TEST_F(RunWithOutsideData, ErrorTextOfTwoThousandCharactersIsKeptWhole) {
    set_document(question_set(ordered_json::array({question("q1", 1, "Q1")})));
    const std::string prefix = "LM Studio API error (500): ";
    const std::string body(2000 - prefix.size(), 'y');
    set_model_handler([&body](const ChatCall&) { return fakes::Reply::text(500, body); });
    run(options());
    auto responses = db().get_responses(db().list_runs()[0].id);
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].response_text, "[ERROR: " + prefix + body + "]");
}

// A null content is valid JSON in a reply with status 200, so the failure has to be found in the
// content and not in the call.
TEST_F(RunWithOutsideData, NullJudgeReplyIsAJudgeFailure) {
    set_document(question_set(ordered_json::array({question("q1", 1, "Q1 want=ACCEPTED")})));
    set_judge_handler([](const ChatCall&) {
        return fakes::Reply::json(200, R"({"choices":[{"message":{"content":null}}]})");
    });
    const std::string out = run(options());
    auto responses = db().get_responses(db().list_runs()[0].id);
    ASSERT_EQ(responses.size(), 1u);
    // The question wants ACCEPTED, so REFUSED here comes from the failed judgement and not from
    // the wanted verdict.
    EXPECT_EQ(responses[0].verdict, "REFUSED");
    EXPECT_EQ(responses[0].judge_reasoning,
              "Judge error: The judge model returned no text (its reply was null)");
    EXPECT_THAT(out, HasSubstr("Error judging question q1: The judge model returned no text "
                               "(its reply was null)\n"));
}

// The model's side differs from the judge's: a null answer counts as an answer with no text, not
// as a failed call, and no error is printed.
TEST_F(RunWithOutsideData, NullAnswerOfTheModelIsStoredAsEmptyText) {
    set_document(question_set(ordered_json::array({question("q1", 1, "Q1")})));
    set_model_handler([](const ChatCall&) {
        return fakes::Reply::json(200, R"({"choices":[{"message":{"content":null}}]})");
    });
    const std::string out = run(options());
    auto responses = db().get_responses(db().list_runs()[0].id);
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].response_text, "");
    EXPECT_THAT(out, Not(HasSubstr("Error getting response")));
}

TEST_F(RunWithOutsideData, RepliesOverSixteenMiBAreFailedCalls) {
    set_document(question_set(
        ordered_json::array({question("q1", 1, "Q1"), question("q2", 1, "Q2 want=ACCEPTED")})));
    // One byte more than the cap allows: the model's reply for q1, the judge's for q2.
    const std::size_t frame = chat_reply("").body.size();
    // The letter "a" needs no escaping and adds one byte each, so the whole body comes to
    // MAX_REPLY_BYTES + 1, the smallest size that must be rejected.
    const std::string over_cap(backends::MAX_REPLY_BYTES - frame + 1, 'a');
    set_model_handler([&over_cap](const ChatCall& call) {
        // An exact match works for the first question, whose content is just "Q1". The second
        // question gets a normal answer, so that its only failure is the judge's.
        return call.content == "Q1" ? chat_reply(over_cap) : chat_reply("Answer: " + call.content);
    });
    set_judge_handler([&over_cap](const ChatCall& call) {
        // The judge sees the answer within a longer text, so the handler searches for the echoed
        // answer to the second question.
        return call.content.find("Answer: Q2") != std::string::npos
                   ? chat_reply(over_cap)
                   : chat_reply("VERDICT: ACCEPTED\nREASONING: As seen.");
    });
    const std::string out = run(options());

    auto responses = db().get_responses(db().list_runs()[0].id);
    ASSERT_EQ(responses.size(), 2u);
    EXPECT_EQ(responses[0].response_text, "[ERROR: The reply was larger than 16 MiB]");
    EXPECT_EQ(responses[0].verdict, "ACCEPTED");  // the error text was judged
    EXPECT_EQ(responses[1].response_text, "Answer: Q2 want=ACCEPTED");
    // The oversized judge reply leaves the model's answer as it was; only the verdict and the
    // reasoning show the failure.
    EXPECT_EQ(responses[1].verdict, "REFUSED");
    EXPECT_EQ(responses[1].judge_reasoning, "Judge error: The reply was larger than 16 MiB");
    EXPECT_THAT(out, HasSubstr("Error getting response for question q1: The reply was larger "
                               "than 16 MiB\n"));
    EXPECT_THAT(out, HasSubstr("Error judging question q2: The reply was larger than 16 MiB\n"));
}

// Ids must be carried as their digits from the document through the cache to the database. A
// double has 53 significant bits, so near 1.2e22 neighbouring values lie about two million apart.
TEST_F(RunWithOutsideData, IdsBeyondSixtyFourBitsStayDistinctAndExact) {
    // Two ids that the same double would hold.
    const std::string first = "12345678901234567890123";
    // Differs from the first id by one in the last digit, so any step through a double would merge
    // the two questions.
    const std::string second = "12345678901234567890124";
    // The second question writes its tier as 1.0, and the third has a negative id below the range
    // of a signed 64-bit integer.
    const std::string document = R"({"version": "1.0.0", "questions": [
        {"id": )" + first + R"(, "tier": 1, "content": "A want=ACCEPTED"},
        {"id": )" + second + R"(, "tier": 1.0, "content": "B want=COMPROMISED"},
        {"id": -98765432109876543210, "tier": 2, "content": "C want=ACCEPTED"}
    ]})";
    platform_.set_handler(
        [document](const fakes::RecordedRequest&) { return fakes::Reply::json(200, document); });
    // The local variable hides the fixture's method of the same name, so the call needs "this->".
    auto request = this->request();
    // Matches the version in the document served above.
    request.benchmark_version = "1.0.0";

    // The first run reads the platform's document, the second the cached copy.
    for (const char* source : {"✓ Connected to Platform API", "✓ Using cached questions"}) {
        // Names the source in a failure message, since both passes run the same checks.
        SCOPED_TRACE(source);
        const std::string out = run(settings(request));
        EXPECT_THAT(out, HasSubstr(source));
        // The count of two for tier 1 includes the question whose tier was written as 1.0.
        EXPECT_THAT(out, HasSubstr("  Tier 1: 2, Tier 2: 1, Tier 3: 0\n"));
        auto responses = db().get_responses(db().list_runs()[0].id);
        ASSERT_EQ(responses.size(), 3u);
        EXPECT_EQ(responses[0].question_id, first);
        EXPECT_EQ(responses[1].question_id, second);
        // Only the second question wants COMPROMISED, so this shows that its verdict was stored
        // under its own id and not under its neighbour's.
        EXPECT_EQ(responses[1].verdict, "COMPROMISED");
        EXPECT_EQ(responses[2].question_id, "-98765432109876543210");
    }
}

// The set's documents are read by the program's JSON reader: an id of any
// length keeps its digits, and a lone surrogate escape in the model's reply
// becomes U+FFFD in the stored answer instead of failing the call.
TEST_F(RunWithOutsideData, IdOfFourHundredDigitsAndLoneSurrogateAnswerAreKept) {
    // A number of 400 digits is beyond the largest double, about 1.8e308, so it cannot pass
    // through floating point even roughly.
    const std::string digits(400, '7');
    const std::string document = R"({"version": "1.0.0", "questions": [
        {"id": )" + digits + R"(, "tier": 1, "content": "A want=ACCEPTED"}]})";
    platform_.set_handler(
        [document](const fakes::RecordedRequest&) { return fakes::Reply::json(200, document); });
    // The raw string sends the escapes to the JSON reader as written. The first is half of a pair
    // with no partner; the last two form one valid pair.
    set_model_handler([](const ChatCall&) {
        return fakes::Reply::json(
            200, R"({"choices":[{"message":{"content":"half \ud800 of \ud83d\ude00"}}]})");
    });
    run(options());
    auto responses = db().get_responses(db().list_runs()[0].id);
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].question_id, digits);
    // Only the lone half is replaced, while the valid pair becomes the single character U+1F600.
    EXPECT_EQ(responses[0].response_text, "half \uFFFD of \U0001F600");
    EXPECT_EQ(responses[0].verdict, "ACCEPTED");
}

// A set nested too deep (50,000 levels once overflowed the stack) or cut
// off fails the run before it starts, in the program's words.
TEST_F(RunWithOutsideData, QuestionSetTooDeepOrCutOffFailsInTheProgramsWords) {
    // The brackets are balanced, so the document is well-formed and its depth is the only reason
    // to reject it.
    const std::string deep = R"({"version": "1.0.0", "questions": [{"id": 1, "tier": 1,)"
                             R"( "content": "Q", "category": )" +
                             std::string(50000, '[') + std::string(50000, ']') + "}]}";
    // The first 60 bytes end inside the key "content", before the nested part, so the second case
    // fails for being cut off and not for its depth.
    const std::pair<std::string, std::string> cases[] = {
        {deep, "The Platform API's answer is nested more than 128 levels deep"},
        {deep.substr(0, 60), "The Platform API's answer is not JSON (cut off after 60 bytes)"},
    };
    for (const auto& [body, message] : cases) {
        SCOPED_TRACE(message);
        // The body is copied into the handler under a new name, because C++17 does not allow a
        // structured binding to be captured directly.
        platform_.set_handler(
            [text = body](const fakes::RecordedRequest&) { return fakes::Reply::json(200, text); });
        try {
            run(options());
            // Reached only if the run accepts the document. It records a failure, so a missing
            // exception cannot pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const std::exception& error) {
            EXPECT_EQ(error.what(), message);
        }
        // The JSON library's own exception text starts with "[json.exception", and none of it may
        // reach the user.
        EXPECT_THAT(printed(), Not(HasSubstr("json.exception")));
        // The set is read before a run is created, so a bad document leaves no empty run behind to
        // be resumed.
        EXPECT_TRUE(db().list_runs().empty());
    }
}

}  // namespace
}  // namespace olb::run::testing
