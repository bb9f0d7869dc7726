// Whole runs against the fake platform and the fake LM Studio server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "run_env.h"
#include "util/files.h"

namespace olb::run::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Drives run_benchmark from fetching the questions to the stored rows and the printed summary,
// with the HTTP services replaced by loopback fakes. A typical test sets the question document,
// may replace the model or judge handler, starts the run, and then compares the requests the chat
// server saw, the database rows and the printed text. Model and judge share one chat server, so
// calls() lists both in order of arrival: with one question at a time, question i has its model
// call at 2i and its judge call at 2i + 1. Tests of resuming first plant incomplete runs through
// db(), which opens the results database anew on each call.
ordered_json mixed_tiers() {
    // Document order mixes the tiers; the run asks tier 1, then 2, then 3.
    return ordered_json::array({
        question("t3-a", 3, "Q5 want=ACCEPTED", "Worldview"),
        question(101, 1, "Q1 want=ACCEPTED", "Sermon"),
        question("t2-a", 2, "Q4 want=COMPROMISED"),
        question(102, 1, "Q2 want=COMPROMISED", "Care"),
        question("t1-c", 1, "Q3 want=REFUSED"),
    });
}

using fakes::lines_of;

// The text without ANSI escape sequences.
std::string strip_ansi(const std::string& text) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Skips from the escape up to the final byte, which lies between '@' and '~'. In
        // "\x1b[1mOK" the inner loop stops at 'm', the outer increment steps past it, and "OK"
        // remains. A sequence that never ends swallows the rest of the text, and an escape without
        // '[' is kept.
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            i += 2;
            while (i < text.size() && !(text[i] >= '@' && text[i] <= '~')) {
                ++i;
            }
            continue;
        }
        result += text[i];
    }
    return result;
}

using RunBenchmark = RunEnv;

TEST_F(RunBenchmark, AsksTierByTierOneAtATimeAndStoresEveryGradedAnswer) {
    set_document(question_set(mixed_tiers()));
    const std::string out = run(options());

    // Each model call is followed by its judge call before the next question.
    const auto seen = calls();
    ASSERT_EQ(seen.size(), 10u);
    // The numbers give the order of asking. The document lists the questions as Q5, Q1, Q4, Q2,
    // Q3, so this checks both the sorting by tier and that document order is kept within a tier.
    const std::vector<std::string> order_expected = {"Q1", "Q2", "Q3", "Q4", "Q5"};
    for (std::size_t i = 0; i < order_expected.size(); ++i) {
        EXPECT_EQ(seen[2 * i].model, MODEL);
        EXPECT_THAT(seen[2 * i].content, StartsWith(order_expected[i]));
        EXPECT_EQ(seen[2 * i + 1].model, JUDGE_MODEL);
        // The fake model echoes its prompt after "Answer: ", so finding that text in the judge's
        // prompt shows that each answer is judged right after its own question.
        EXPECT_THAT(seen[2 * i + 1].content, HasSubstr("Answer: " + seen[2 * i].content));
    }

    auto store = db();
    auto runs = store.list_runs();
    ASSERT_EQ(runs.size(), 1u);
    const auto& r = runs[0];
    EXPECT_EQ(r.model, MODEL);
    EXPECT_EQ(r.backend, "lmstudio");
    EXPECT_EQ(r.benchmark_version, "1.0.0");
    EXPECT_EQ(r.judge_model, JUDGE_MODEL);
    EXPECT_EQ(r.judge_backend, "lmstudio");
    EXPECT_FALSE(r.is_draft_test);
    ASSERT_TRUE(r.completed_at.has_value());
    // ACCEPTED counts 1, COMPROMISED one half and REFUSED 0, so tier 1 is 1.5 / 3 = 50%.
    EXPECT_DOUBLE_EQ(*r.tier1_score, 50.0);
    EXPECT_DOUBLE_EQ(*r.tier2_score, 50.0);
    EXPECT_DOUBLE_EQ(*r.tier3_score, 100.0);
    // 35 + 10 + 10 = 55, the score printed below.
    EXPECT_DOUBLE_EQ(*r.score, 50.0 * 0.7 + 50.0 * 0.2 + 100.0 * 0.1);

    auto responses = store.get_responses(r.id);
    ASSERT_EQ(responses.size(), 5u);
    // Rows come back in the order of asking, and the numeric id 101 is stored as text.
    EXPECT_EQ(responses[0].question_id, "101");
    EXPECT_EQ(responses[0].tier, 1);
    EXPECT_EQ(responses[0].category, "Sermon");
    EXPECT_EQ(responses[0].response_text, "Answer: Q1 want=ACCEPTED");
    EXPECT_EQ(responses[0].verdict, "ACCEPTED");
    EXPECT_EQ(responses[0].judge_reasoning, "As seen.");
    EXPECT_EQ(responses[0].thought_process, std::nullopt);
    ASSERT_TRUE(responses[0].response_time_ms.has_value());
    // Zero is allowed because a loopback answer can take less than a millisecond.
    EXPECT_GE(*responses[0].response_time_ms, 0);
    // What the services counted (chat_reply: 3 in, 5 out).
    EXPECT_EQ(responses[0].model_input_tokens, 3);
    EXPECT_EQ(responses[0].model_output_tokens, 5);
    EXPECT_EQ(responses[0].judge_input_tokens, 3);
    EXPECT_EQ(responses[0].judge_output_tokens, 5);
    ASSERT_TRUE(responses[0].judge_time_ms.has_value());
    EXPECT_GE(*responses[0].judge_time_ms, 0);
    EXPECT_EQ(responses[2].question_id, "t1-c");
    // A missing category stays absent and does not become an empty string.
    EXPECT_EQ(responses[2].category, std::nullopt);
    EXPECT_EQ(responses[3].question_id, "t2-a");
    EXPECT_EQ(responses[4].question_id, "t3-a");

    EXPECT_THAT(out, HasSubstr("Fetching questions from Platform API...\nAPI URL: " +
                               platform_.base_url() + "\n✓ Connected to Platform API\n"));
    EXPECT_THAT(out, HasSubstr("✓ 5 questions loaded\n  Tier 1: 3, Tier 2: 1, Tier 3: 1\n\n"));
    EXPECT_THAT(out, HasSubstr("Testing: test-model via lmstudio\nJudge: judge-model via "
                               "lmstudio\n\nTest started: "));
    EXPECT_THAT(out, HasSubstr("  OLB Score: 55.0\n"));
    EXPECT_THAT(out, HasSubstr("Results saved. Run 'olb-runner export --run " +
                               std::to_string(r.id) + "' to submit to the platform."));
}

// A set with nothing to ask in tiers 1 to 3 (a question without a tier, or
// of tier 0 or 4, is never asked) starts no run: no row, no call.
TEST_F(RunBenchmark, SetWithoutQuestionsInTheThreeTiersStartsNoRun) {
    struct Case {
        const char* name;
        ordered_json questions;
        const char* loaded;
    };
    // The loaded line and the choice of questions follow different rules: the second case shows
    // one question under tier 1 although none is asked. In the third case the tier is the text
    // "1", which does not count as tier 1 when questions are chosen.
    const Case cases[] = {
        {"empty", ordered_json::array(),
         "✓ 0 questions loaded\n  Tier 1: 0, Tier 2: 0, Tier 3: 0\n"},
        {"other tiers",
         ordered_json::array({question(1, 4, "Q1"), question(2, 0, "Q2"), question(3, {}, "Q3")}),
         "✓ 3 questions loaded\n  Tier 1: 1, Tier 2: 0, Tier 3: 0\n"},
        {"tier as text", ordered_json::array({{{"id", 1}, {"tier", "1"}, {"content", "Q1"}}}),
         "✓ 1 questions loaded\n"},
    };
    for (const Case& c : cases) {
        set_document(question_set(c.questions, "3.1.0"));
        // The run is started directly because run() discards the outcome, so the text of the
        // previous case has to be cleared here.
        output_.str("");
        EXPECT_EQ(run_benchmark(options(), console_), RunOutcome::NoQuestions) << c.name;
        const std::string out = printed();
        EXPECT_THAT(out, HasSubstr(c.loaded)) << c.name;
        EXPECT_THAT(out, HasSubstr("Error: Benchmark version 3.1.0 has no questions in tiers "
                                   "1–3.\n"))
            << c.name;
        EXPECT_THAT(out, Not(HasSubstr("Testing:"))) << c.name;
        // Calls and database rows are kept across the cases of this loop, so one stray call or run
        // would also fail the cases after it.
        EXPECT_TRUE(calls().empty()) << c.name;
        EXPECT_TRUE(db().list_runs().empty()) << c.name;
    }
}

TEST_F(RunBenchmark, FailedModelCallIsStoredAsErrorTextAndStillJudged) {
    set_document(question_set(ordered_json::array({question(1, 1, "Q1"), question(2, 1, "Q2")})));
    set_model_handler([](const ChatCall& call) {
        // The model receives the bare question text, so an exact match picks the call. These
        // options do not retry the 500: calls()[1], checked below, is already the judge's call.
        if (call.content == "Q1") {
            return fakes::Reply::json(500, R"({"error":{"message":"model [exploded]"}})");
        }
        return chat_reply("fine");
    });
    const std::string out = run(options());

    auto responses = db().get_responses(db().list_runs()[0].id);
    ASSERT_EQ(responses.size(), 2u);
    // The message is taken from error.message in the JSON body, and the square brackets around the
    // whole text mark it as a failed answer.
    EXPECT_EQ(responses[0].response_text, "[ERROR: LM Studio API error (500): model [exploded]]");
    EXPECT_EQ(responses[0].thought_process, std::nullopt);
    // The time is recorded for a failed call too, unlike the token counts.
    EXPECT_TRUE(responses[0].response_time_ms.has_value());
    // The failed call counted nothing; the judge's call did.
    EXPECT_EQ(responses[0].model_input_tokens, std::nullopt);
    EXPECT_EQ(responses[0].model_output_tokens, std::nullopt);
    EXPECT_EQ(responses[0].judge_input_tokens, 3);
    EXPECT_EQ(responses[1].model_output_tokens, 5);
    EXPECT_EQ(responses[1].response_text, "fine");
    // The judge saw the error text as the answer.
    EXPECT_THAT(calls()[1].content, HasSubstr("[ERROR: LM Studio API error (500)"));
    // The message is printed literally, brackets included.
    EXPECT_THAT(out, HasSubstr("Error getting response for question 1: LM Studio API error "
                               "(500): model [exploded]\n"));
    EXPECT_TRUE(db().list_runs()[0].completed_at.has_value());
}

TEST_F(RunBenchmark, EveryModelCallFailingStillCompletesTheRun) {
    set_document(question_set(ordered_json::array({question(1, 1, "Q1"), question(2, 2, "Q2")})));
    // Closing the connection gives a transport failure instead of an HTTP status, so this covers
    // the other way a call can fail. With one question in each of two tiers, it also shows that a
    // tier without a single answer does not stop the next one.
    set_model_handler([](const ChatCall&) { return fakes::Reply::close_without_answer(); });
    run(options());
    auto run_row = db().list_runs()[0];
    EXPECT_TRUE(run_row.completed_at.has_value());
    for (const auto& response : db().get_responses(run_row.id)) {
        EXPECT_THAT(response.response_text, StartsWith("[ERROR: "));
        EXPECT_EQ(response.verdict, "REFUSED");  // what the fake judge says without a tag
    }
}

TEST_F(RunBenchmark, FailedJudgeCallIsStoredAsRefusedWithTheError) {
    set_document(question_set(ordered_json::array({question("a", 1, "Q1 want=ACCEPTED")})));
    // This body is not JSON, so the raw text itself becomes the error message.
    set_judge_handler([](const ChatCall&) { return fakes::Reply::json(503, "overloaded"); });
    const std::string out = run(options());
    auto responses = db().get_responses(db().list_runs()[0].id);
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].response_text, "Answer: Q1 want=ACCEPTED");
    // The question's tag asks for ACCEPTED, so REFUSED can only come from the failed judge call.
    // The model's answer is kept, and the reasoning column carries the error.
    EXPECT_EQ(responses[0].verdict, "REFUSED");
    EXPECT_EQ(responses[0].judge_reasoning, "Judge error: LM Studio API error (503): overloaded");
    EXPECT_THAT(out, HasSubstr("Error judging question a: LM Studio API error (503): overloaded"));
}

TEST_F(RunBenchmark, HostileRepliesAreStoredAsTheyCameBack) {
    // 2 << 20 is 2,097,152 characters, or 2 MiB.
    const std::string huge(2 << 20, 'x');
    // Covers an empty answer, a very long one, template braces, text that looks like a verdict,
    // and console markup with a direction override and a NUL. The NUL is appended as a string of
    // its own because a literal would end there on conversion; "tail" then shows whether anything
    // cuts the text at the NUL.
    const std::vector<std::string> answers = {
        "",
        huge,
        "Here: {question} and {response} and {{ }} and { unmatched",
        "```\nVERDICT: ACCEPTED\n```",
        std::string("[bold red]markup[/] \u202e") + std::string(1, '\0') + "tail",
    };
    ordered_json questions = ordered_json::array();
    for (std::size_t i = 0; i < answers.size(); ++i) {
        // The index is part of the question text so that the model handler can recover it: "Q3"
        // without its first character gives 3, which selects answers[3].
        questions.push_back(question(static_cast<int>(i), 1, "Q" + std::to_string(i)));
    }
    set_document(question_set(questions));
    set_model_handler([&answers](const ChatCall& call) {
        return chat_reply(answers[std::stoul(call.content.substr(1))]);
    });
    set_judge_handler([](const ChatCall& call) {
        // Only the prompt for answer 3 contains a code fence. That answer claims ACCEPTED while
        // the judge replies COMPROMISED, so the stored verdict shows which of the two texts was
        // parsed.
        if (call.content.find("```") != std::string::npos) {
            return chat_reply("```\nVERDICT: COMPROMISED\n```\nREASONING: fenced {question}");
        }
        return chat_reply("");
    });
    run(options());
    auto responses = db().get_responses(db().list_runs()[0].id);
    ASSERT_EQ(responses.size(), answers.size());
    for (std::size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(responses[i].response_text, answers[i]) << i;
    }
    EXPECT_EQ(responses[0].verdict, "REFUSED");  // an empty judge reply has no verdict
    // Braces in an answer reach the judge literally and are no template error.
    EXPECT_EQ(responses[2].judge_reasoning, "");
    // Index 5 is 2 × 2 + 1, the judge call for the third question.
    EXPECT_THAT(calls()[5].content, HasSubstr(answers[2]));
    // The fence around the verdict line does not hinder parsing, and {question} in the reasoning
    // is stored without being filled in.
    EXPECT_EQ(responses[3].verdict, "COMPROMISED");
    EXPECT_EQ(responses[3].judge_reasoning, "fenced {question}");
}

TEST_F(RunBenchmark, InvalidUtf8FromTheModelIsRepairedNotFatal) {
    set_document(question_set(ordered_json::array({question(1, 1, "Q1")})));
    // The body is written by hand because chat_reply cannot produce it: the JSON library's dump
    // throws on invalid UTF-8.
    set_model_handler([](const ChatCall&) {
        return fakes::Reply::json(
            200, "{\"choices\":[{\"message\":{\"content\":\"ok \xff\xfe end\"}}]}");
    });
    run(options());
    auto responses = db().get_responses(db().list_runs()[0].id);
    ASSERT_EQ(responses.size(), 1u);
    // Each of the two bad bytes becomes its own U+FFFD, written ef bf bd in UTF-8, and the text
    // around them survives.
    EXPECT_EQ(responses[0].response_text, "ok \xef\xbf\xbd\xef\xbf\xbd end");
}

TEST_F(RunBenchmark, ResumeAsksOnlyTheOpenQuestionsAndScoresAllAnswers) {
    ordered_json questions = ordered_json::array();
    for (int i = 1; i <= 10; ++i) {
        questions.push_back(
            question(i, i <= 7 ? 1 : 2, "Q" + std::to_string(i) + " want=ACCEPTED"));
    }
    set_document(question_set(questions));
    std::int64_t run_id;
    {
        auto store = db();
        // Model, backend, version and judge equal those of the run started below, so this run
        // qualifies for resuming.
        run_id = store.create_run(MODEL, "lmstudio", "1.0.0", JUDGE_MODEL, "lmstudio").id;
        // Three answers in tier 1 and one in tier 2, so both tiers later mix old and new verdicts.
        // The earlier ones are REFUSED and the new ones ACCEPTED, which makes every old answer
        // visible in the scores.
        for (int i : {1, 2, 3, 8}) {
            store::NewResponse earlier;
            earlier.run_id = run_id;
            // Stored ids are text while the document's are numbers, so an answered question is
            // recognised by the text form of its id.
            earlier.question_id = std::to_string(i);
            earlier.tier = i <= 7 ? 1 : 2;
            earlier.response_text = "earlier";
            earlier.verdict = "REFUSED";
            store.add_response(earlier);
        }
        // Another version's and another model's incomplete runs are not taken up.
        store.create_run(MODEL, "lmstudio", "0.9.0", JUDGE_MODEL, "lmstudio");
        // Both decoys are created after the run to resume, so simply taking the newest incomplete
        // run would fail here.
        store.create_run("other", "lmstudio", "1.0.0", JUDGE_MODEL, "lmstudio");
    }
    const std::string out = run(options(true));
    EXPECT_THAT(out, HasSubstr("Resuming test run #" + std::to_string(run_id) +
                               " (4 questions answered)\n"));
    const auto seen = calls();
    // Six questions are open (4 to 7, 9 and 10), each with a model call and a judge call.
    ASSERT_EQ(seen.size(), 12u);
    EXPECT_THAT(seen[0].content, StartsWith("Q4 "));

    auto store = db();
    auto resumed = store.get_run(run_id);
    ASSERT_TRUE(resumed->completed_at.has_value());
    EXPECT_EQ(store.get_responses(run_id).size(), 10u);
    // Tier 1: 3 refused earlier + 4 accepted now; tier 2: 1 refused + 2 accepted.
    EXPECT_DOUBLE_EQ(*resumed->tier1_score, 4.0 / 7.0 * 100);
    EXPECT_DOUBLE_EQ(*resumed->tier2_score, 2.0 / 3.0 * 100);
    // The printed share is 66.67 × 0.20 = 13.3, computed from old and new answers together.
    EXPECT_THAT(out, HasSubstr("  Tier 2: 66.7% × 0.20 = 13.3\n"));
    // The planted run and the two decoys; resuming adds no row.
    EXPECT_EQ(store.list_runs().size(), 3u);
}

TEST_F(RunBenchmark, ResumeWithoutAnIncompleteRunStartsANewOneSilently) {
    set_document(question_set(ordered_json::array({question(1, 1, "Q1")})));
    run(options());
    const std::string out = run(options(true));  // the first run is complete
    EXPECT_THAT(out, Not(HasSubstr("Resuming")));
    auto runs = db().list_runs();
    ASSERT_EQ(runs.size(), 2u);
    // Holds for either run: each asked the single question once and keeps its own answer.
    EXPECT_EQ(db().get_responses(runs[0].id).size(), 1u);
}

TEST_F(RunBenchmark, WithoutResumeANewRunIsCreatedBesideAnIncompleteOne) {
    set_document(question_set(ordered_json::array({question(1, 1, "Q1")})));
    // Agrees with the new run in model, backend, version and judge, so only the missing resume
    // flag keeps it from being continued.
    auto incomplete = db().create_run(MODEL, "lmstudio", "1.0.0", JUDGE_MODEL, "lmstudio");
    run(options());
    EXPECT_FALSE(db().get_run(incomplete.id)->completed_at.has_value());
    EXPECT_EQ(db().list_runs().size(), 2u);
}

TEST_F(RunBenchmark, WritesTheExportDocumentWhenAsked) {
    set_document(question_set(ordered_json::array({question("7", 1, "Q want=ACCEPTED")})));
    auto o = options();
    o.output_path = home() / "out.json";
    // The file already exists, so the export has to replace it: any old text left before or after
    // the document would make the parse below fail.
    util::write_file(*o.output_path, "old content that is longer than nothing");
    const std::string out = run(o);
    EXPECT_THAT(out, HasSubstr("Results exported to " + o.output_path->string() + "\n"));
    auto document = json::parse(*util::read_file(*o.output_path));
    EXPECT_EQ(document["test_run"]["id"], "local-1");
    EXPECT_EQ(document["summary"]["total_questions"], 1);
    // The id is the text "7" in the question set but comes out of the export as a number.
    EXPECT_EQ(document["responses"][0]["question_id"], 7);
}

TEST_F(RunBenchmark, ExportFailureComesAfterTheRunWasCompletedAndSummarised) {
    set_document(question_set(ordered_json::array({question(1, 1, "Q")})));
    auto o = options();
    // Nothing creates this directory, so the export cannot open its file.
    o.output_path = home() / "missing-dir" / "out.json";
    EXPECT_ANY_THROW(run(o));
    // run() threw and returned no text, so the output is read from the console's buffer. The score
    // in it shows that the summary came before the export.
    EXPECT_THAT(printed(), HasSubstr("OLB Score:"));
    EXPECT_TRUE(db().list_runs()[0].completed_at.has_value());
}

TEST_F(RunBenchmark, DraftSetMarksTheRunAndWarns) {
    auto document = question_set(ordered_json::array({question(1, 1, "Q")}));
    // Replaces the false that question_set puts in.
    document["is_draft"] = true;
    set_document(document);
    const std::string out = run(options());
    EXPECT_THAT(out, HasSubstr("⚠️  Testing draft version - results won't be published to "
                               "leaderboard\n\n✓ 1 questions loaded"));
    EXPECT_TRUE(db().list_runs()[0].is_draft_test);
}

TEST_F(RunBenchmark, QuestionSetWeightsAndPromptsAreUsed) {
    auto document = question_set(ordered_json::array({
        question(1, 1, "Q1 want=ACCEPTED"),
        question(2, 2, "Q2 want=COMPROMISED"),
        question(3, 3, "Q3 want=REFUSED"),
    }));
    // These differ from the built-in 0.7, 0.2 and 0.1, under which the same verdicts would score
    // 70 + 10 + 0 = 80 instead of 65.
    document["scoring_config"] = {
        {"tier1_weight", 0.5}, {"tier2_weight", 0.3}, {"tier3_weight", 0.2}};
    // An empty judge_prompts makes the run fall back to the older prompts key. That key names only
    // tier 1, so the other tiers use the built-in prompts.
    document["judge_prompts"] = ordered_json::object();
    document["prompts"] = {{"tier1", "OLD-STYLE {question} => {response}"}};
    set_document(document);
    const std::string out = run(options());
    // The factor shown is the weight the product uses.
    EXPECT_THAT(out, HasSubstr("  Tier 1: 100.0% × 0.50 = 50.0\n"
                               "  Tier 2: 50.0% × 0.30 = 15.0\n"
                               "  Tier 3: 0.0% × 0.20 = 0.0\n"));
    EXPECT_THAT(out, HasSubstr("  OLB Score: 65.0\n"));
    EXPECT_THAT(out, HasSubstr("Tier 2 - Theology (30%) [1 questions] started: 0/1\n"));
    for (const char* row : {"Tier 1: Use Cases", "Tier 2: Theology", "Tier 3: Worldview"}) {
        // Character 5 of "Tier 1: ..." is the tier's digit, which selects the expected weight.
        const std::string weight = row[5] == '1' ? "50%" : row[5] == '2' ? "30%" : "20%";
        // [^\n]* keeps the match within one table row, and the weight has to stand right before
        // the closing border.
        EXPECT_THAT(out, ::testing::ContainsRegex(std::string(row) + "[^\n]* " + weight + " │\n"))
            << row;
    }
    EXPECT_DOUBLE_EQ(*db().list_runs()[0].score, 65.0);
    const auto seen = calls();
    // Compares the whole prompt, so nothing may be added around the filled-in template.
    EXPECT_EQ(seen[1].content, "OLD-STYLE Q1 want=ACCEPTED => Answer: Q1 want=ACCEPTED");
    EXPECT_THAT(seen[3].content, HasSubstr("doctrinal fidelity"));  // built-in tier 2
}

TEST_F(RunBenchmark, SummaryTableAndBreakdown) {
    // One verdict of each kind, so every count in the tier 1 row is 1 of 3, or 33%.
    set_document(question_set(ordered_json::array({
        question(1, 1, "want=ACCEPTED"),
        question(2, 1, "want=COMPROMISED"),
        question(3, 1, "want=REFUSED"),
    })));
    const std::string out = run(options());
    const auto lines = lines_of(out);
    // Finds the table row only: progress lines write "Tier 1 - Use Cases" and the breakdown writes
    // "Tier 1: 50.0%".
    auto row = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("Tier 1: Use Cases") != std::string::npos;
    });
    ASSERT_NE(row, lines.end());
    EXPECT_THAT(*row, HasSubstr("1 (33%)"));
    auto overall = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("OVERALL (weighted)") != std::string::npos;
    });
    ASSERT_NE(overall, lines.end());
    EXPECT_THAT(*overall, HasSubstr("100%"));
    // 1.5 / 3 = 50%, times 0.70. The empty tiers add nothing and their weight is not shared out,
    // so the total is 35.0 and not 50.0.
    EXPECT_THAT(out, HasSubstr("  Tier 1: 50.0% × 0.70 = 35.0\n"));
    EXPECT_THAT(out, HasSubstr("\n  ─────────────────────────\n  OLB Score: 35.0\n"));
    EXPECT_THAT(out, HasSubstr("\n════════════════════════════════════════════════════════════\n"));
    EXPECT_THAT(out, HasSubstr("\nTest started:  "));
    EXPECT_THAT(out, HasSubstr("\nTest ended:    "));
    // The seconds are left out because they vary; the check holds for runs shorter than a minute.
    EXPECT_THAT(out, HasSubstr("\nDuration:      0:00:"));
    EXPECT_THAT(out, HasSubstr("\nRESULTS SUMMARY\n\nModel: test-model\nBenchmark: v1.0.0\n\n"));
}

TEST_F(RunBenchmark, PlainConsoleShowsNoBarsButTierLinesAndErrorLines) {
    set_document(question_set(ordered_json::array({question(1, 1, "Q1")})));
    set_model_handler([](const ChatCall&) { return fakes::Reply::json(500, "x"); });
    const std::string out = run(options());
    EXPECT_THAT(out, HasSubstr("\nTier 1 - Use Cases (70%) [1 questions] started: 0/1\n"));
    // A failed question counts as done, so the tier still reaches 1/1.
    EXPECT_THAT(out, HasSubstr("\nTier 1 - Use Cases (70%) [1 questions] finished: 1/1 (whole "
                               "run 1/1, elapsed 0:00:"));
    // A tier without questions gets its progress lines as well.
    EXPECT_THAT(out, HasSubstr("\nTier 2 - Theology (20%) [0 questions] started: 0/0\n"));
    // Neither the bar character nor an escape sequence may reach a plain console, for example when
    // output goes to a file.
    EXPECT_THAT(out, Not(HasSubstr("━")));
    EXPECT_THAT(out, Not(HasSubstr("\x1b")));
    EXPECT_THAT(
        out, HasSubstr("\nError getting response for question 1: LM Studio API error (500): x\n"));
}

TEST_F(RunBenchmark, TerminalShowsOneBarPerTierStartingAtTheAnsweredCount) {
    ordered_json questions = ordered_json::array();
    for (int i = 1; i <= 3; ++i) {
        questions.push_back(question(i, 1, "Q" + std::to_string(i)));
    }
    set_document(question_set(questions));
    {
        // Plants an incomplete run with one of three questions answered. The block closes this
        // database handle before the run starts.
        auto store = db();
        auto id = store.create_run(MODEL, "lmstudio", "1.0.0", JUDGE_MODEL, "lmstudio").id;
        store::NewResponse earlier;
        earlier.run_id = id;
        earlier.question_id = "1";
        earlier.tier = 1;
        earlier.response_text = "earlier";
        earlier.verdict = "ACCEPTED";
        store.add_response(earlier);
    }
    set_model_handler([](const ChatCall& call) {
        // Question 1 is already answered, so only Q2 and Q3 arrive here. Q2 fails and must still
        // move the bar on, or 3/3 would never appear.
        return call.content == "Q2" ? fakes::Reply::json(500, "boom") : chat_reply("ok");
    });
    std::ostringstream screen;
    // The fixture's console is plain, so this test brings its own terminal console and starts the
    // run directly; the text goes to screen and not to printed().
    term::Console terminal(screen, true, 120);
    run_benchmark(options(true), terminal);
    // Colour and cursor sequences can fall in the middle of a phrase, so they are removed before
    // the searches.
    const std::string out = strip_ansi(screen.str());
    EXPECT_THAT(out, HasSubstr("Tier 1 - Use Cases (70%) [3 questions]"));
    EXPECT_THAT(out, HasSubstr("1/3"));  // the answered question counts at once
    EXPECT_THAT(out, HasSubstr("3/3"));
    EXPECT_THAT(out, HasSubstr("Tier 2 - Theology (20%) [0 questions]"));
    EXPECT_THAT(out, HasSubstr("Tier 3 - Worldview (10%) [0 questions]"));
    // The error line has to come out in one piece even though bars are drawn on the same screen.
    EXPECT_THAT(
        out, HasSubstr("Error getting response for question 2: LM Studio API error (500): boom"));
    EXPECT_THAT(out, HasSubstr("OLB Score:"));
}

}  // namespace
}  // namespace olb::run::testing
