// The HTML report's file: default names, errors before writing, the escaping
// of stored texts in the markup and in the embedded data, and the comparison.
#include "viewer/report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SQLiteCpp/Exception.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <tuple>

#include "store/run_lock.h"
#include "util/files.h"
#include "util/time_format.h"
#include "viewer/assets.h"
#include "viewer_test_support.h"

namespace olb::viewer {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::ResponseSeed;
using testing::RunSeed;

// The search resumes one character after the start of each match, so overlapping matches count
// too: "aa" is found twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) {
        ++count;
    }
    return count;
}

// The JSON text of `const NAME = ...;` in the page.
nlohmann::json embedded(const std::string& page, const std::string& name) {
    const std::string start = "const " + name + " = ";
    const auto begin = page.find(start);
    // The first semicolon followed by a raw newline ends the value. Stored texts can't end it
    // early, because JSON writes a newline inside a string as an escape. The search starts at the
    // constant's own position, so values placed before it in the page don't matter.
    const auto end = page.find(";\n", begin);
    return nlohmann::json::parse(page.substr(begin + start.size(), end - begin - start.size()));
}

// Each call to report() writes to the same path under home() and returns the page as text. A later
// call in a test therefore overwrites the file but not the pages already returned.
class ReportTest : public testing::ViewerTest {
  protected:
    std::string report(std::int64_t run_id, std::optional<std::int64_t> compare = std::nullopt) {
        const auto output = home() / "report.html";
        EXPECT_EQ(generate_report(db_path(), run_id, output, compare), output);
        // A file that can't be read gives an empty page: the checks for present text then fail,
        // while checks with Not(HasSubstr) alone would pass.
        return util::read_file(output).value_or("");
    }
};

TEST(ReportNames, DefaultFileName) {
    store::TestRun run;
    run.model = "openai/gpt-4o";
    run.completed_at = "2025-03-01 10:02:11.250117";
    // Both the slash and the colon of a model name become hyphens, and the date is the first ten
    // characters of completed_at.
    EXPECT_EQ(default_report_filename(run), "olb-report-openai-gpt-4o-2025-03-01.html");
    run.model = "meta-llama/llama-3.1-8b-instruct:free";
    EXPECT_EQ(default_report_filename(run),
              "olb-report-meta-llama-llama-3.1-8b-instruct-free-2025-03-01.html");
    run.model = "qwen3:8b";
    run.completed_at.reset();
    // Without a completion time the name takes the current local date, cut from the stored time
    // format in the same way.
    const std::string today = util::format_stored(util::now_local()).substr(0, 10);
    EXPECT_EQ(default_report_filename(run), "olb-report-qwen3-8b-" + today + ".html");
    // Just the slash and the colon are replaced here; the space and the backslash stay as they
    // are.
    EXPECT_EQ(safe_model_name("a/b:c d\\e"), "a-b-c d\\e");
}

TEST(ReportAssets, ChartLibraryCanBeInlinedInAScriptElement) {
    const std::string library(chart_js_asset());
    // An empty or truncated asset would pass the searches below without proving anything, so the
    // size is checked first.
    EXPECT_GT(library.size(), 100000u);
    std::string lower = library;
    // HTML matches the end tag without regard to case, so "</SCRIPT" would close the element as
    // well. The copy is lowered to catch every spelling.
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    EXPECT_EQ(lower.find("</script"), std::string::npos);
    EXPECT_EQ(lower.find("<!--"), std::string::npos);
    EXPECT_EQ(library.find("@@"), std::string::npos);
}

TEST_F(ReportTest, MissingRunsFailBeforeAnythingIsWritten) {
    add_run(RunSeed{});
    const auto output = home() / "out.html";
    struct Case {
        std::int64_t run;
        std::optional<std::int64_t> compare;
        std::string message;
    };
    // Run 1 is the one stored run. The first case fails on the reported run, while the second has
    // a valid run and gets as far as the run to compare with. Both must fail before the output
    // file is created.
    const Case cases[] = {{5, std::nullopt, "Run 5 not found"}, {1, 42, "Run 42 not found"}};
    for (const auto& c : cases) {
        try {
            generate_report(db_path(), c.run, output, c.compare);
            ADD_FAILURE() << c.message;
        } catch (const std::invalid_argument& e) {
            // The message names the missing id, which tells the two cases apart. An exception of
            // another type isn't caught here and fails the test.
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_FALSE(std::filesystem::exists(output));
    }
    std::filesystem::remove(db_path());
    EXPECT_THROW(generate_report(db_path(), 1, output), SQLite::Exception);
    EXPECT_FALSE(std::filesystem::exists(output));
    // Opening a missing database must fail rather than create an empty one, so its path is checked
    // as well as the output's.
    EXPECT_FALSE(std::filesystem::exists(db_path()));
}

TEST_F(ReportTest, StoredTextsAreEscapedInMarkupAndData) {
    RunSeed run;
    // This name holds all five characters that the title check below expects as entities: both
    // angle brackets, the ampersand, and the double and single quotes.
    run.model = "<img src=x onerror=alert(1)>&\"'";
    run.benchmark_version = "</script><script>alert(2)</script>";
    run.backend = "<b>b</b>";
    // An absent judge backend drops its table row altogether but stays in the embedded data as
    // null.
    run.judge_backend = std::nullopt;
    // Zero is a real score and must print as 0.0, unlike the absent tier 3 score, which prints as
    // a hyphen.
    run.score = 0.0;
    run.tier1_score = 0.0;
    // 12.25 is exact in binary, so rounding it to one decimal is a true tie; rounding half up
    // would print 12.3.
    run.tier2_score = 12.25;
    run.tier3_score = std::nullopt;
    run.completed_at = "2025-03-01 10:02:11.250117";
    add_run(run);
    ResponseSeed response;
    response.response_text = "</script><!-- <script>alert(3)</script>";
    response.thought_process = "\xF0\x9F\x98\x80 <b>";
    response.verdict = "ERROR";
    add_response(response);

    const std::string page = report(1);
    EXPECT_THAT(page, HasSubstr("<title>OLB Report - &lt;img src=x onerror=alert(1)&gt;&amp;&quot;"
                                "&#x27;</title>"));
    EXPECT_THAT(page, HasSubstr(">Benchmark v&lt;/script&gt;&lt;script&gt;alert(2)&lt;/script&gt; "
                                "• 2025-03-01</p>"));
    EXPECT_THAT(page, HasSubstr("<tr><td>Backend</td><td>&lt;b&gt;b&lt;/b&gt;</td></tr>"));
    EXPECT_THAT(page, Not(HasSubstr("Judge Backend")));
    EXPECT_THAT(page, HasSubstr("<div class=\"score-big\" id=\"score\">0.0</div>"));
    EXPECT_THAT(page, HasSubstr("<tr><td>Tier 1 Score</td><td>0.0%</td></tr>"));
    EXPECT_THAT(page, HasSubstr("<tr><td>Tier 2 Score</td><td>12.2%</td></tr>"));  // half to even
    EXPECT_THAT(page, HasSubstr("<tr><td>Tier 3 Score</td><td>-%</td></tr>"));
    // Only the page's own two script elements end; nothing stored opens a comment.
    EXPECT_EQ(occurrences(page, "</script>"), 2u);
    // Both counts cover the whole page, including the inlined chart library, so they also rely on
    // the library holding neither sequence.
    EXPECT_EQ(occurrences(page, "<!--"), 0u);

    const auto data = embedded(page, "RUN");
    // Parsing gives back the stored text unchanged: the embedded data are protected by escapes
    // that JSON undoes, not by HTML entities, which would reach the page's script as literal text.
    EXPECT_EQ(data["model"], run.model);
    EXPECT_EQ(data["score"], 0.0);
    EXPECT_TRUE(data["judge_backend"].is_null());
    // The single response was stored with the verdict ERROR, so this shows that such a verdict is
    // counted among the refused.
    EXPECT_EQ(data["refused_count"], 1);
    const auto responses = embedded(page, "RESPONSES");
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0]["response_text"], response.response_text);
    EXPECT_EQ(responses[0]["thought_process"], *response.thought_process);
    std::vector<std::string> keys;
    for (const auto& [key, value] : responses[0].items()) {
        keys.push_back(key);
    }
    // The number of fields embedded for each response is fixed here; adding or dropping one means
    // changing this count.
    EXPECT_EQ(keys.size(), 9u);
}

TEST_F(ReportTest, IncompleteRunAndReplacedFile) {
    RunSeed run;
    run.judge_backend = "openrouter";
    add_run(run);
    std::filesystem::create_directories(home());
    // A file already at the output path must be replaced as a whole, not appended to or kept.
    util::write_file(home() / "report.html", "old content");
    const std::string page = report(1);
    EXPECT_THAT(page, Not(HasSubstr("old content")));
    EXPECT_THAT(page, HasSubstr("id=\"score\">-</div>"));
    EXPECT_THAT(page, HasSubstr("• Unfinished</p>"));
    EXPECT_THAT(page, HasSubstr("<tr><td>Judge Backend</td><td>openrouter</td></tr>"));
    // A run without responses embeds an empty array, so the page's script still gets a list.
    EXPECT_THAT(page, HasSubstr("const RESPONSES = [];"));
    EXPECT_THAT(page, HasSubstr("id=\"accepted-count\">0<"));
    EXPECT_THAT(page, Not(HasSubstr("id=\"score-interval\"")));
    EXPECT_EQ(embedded(page, "RUN")["running"], false);

    // While a process writes the run.
    const store::RunLock writing(db_path(), 1);
    // The run's row is the same as before; the lock held by this test is what turns "Unfinished"
    // into "In Progress". It has to stay in scope until the report is written.
    const std::string running = report(1);
    EXPECT_THAT(running, HasSubstr("• In Progress</p>"));
    EXPECT_EQ(embedded(running, "RUN")["running"], true);
}

// A re-judged run says under its details where its answers came from, and
// its embedded detail names the source run; a run that asked its model
// says nothing of the kind.
TEST_F(ReportTest, ARejudgedRunNamesItsSourceRun) {
    // The source run must be added first: it gets id 1, which the second run refers to, and the
    // re-judged run becomes 2.
    add_run(RunSeed{});
    RunSeed rejudged;
    rejudged.judge_model = "judge <b>";
    rejudged.source_run_id = 1;
    add_run(rejudged);
    const std::string page = report(2);
    EXPECT_THAT(page,
                HasSubstr("</table>\n        <p class=\"meta\" id=\"source-run\">Answers from "
                          "run #1 (re-judged with judge &lt;b&gt;).</p>\n"));
    EXPECT_EQ(embedded(page, "RUN")["source_run_id"], 1);
    const std::string plain = report(1);
    EXPECT_THAT(plain, Not(HasSubstr("id=\"source-run\"")));
    EXPECT_TRUE(embedded(plain, "RUN")["source_run_id"].is_null());
}

// Run 1 accepts ten tier-1 questions that run 2 accepts half of; both
// stored their fixed-weight scores. Compared with run 2 (A), run 1 (B) is
// higher by 35 points: SE 0.7 × √(2.5 / 9) / √10 × 100.
TEST_F(ReportTest, ScoreCardShowsTheIntervalAndTheCardThePairedDifference) {
    for (double score : {70.0, 35.0}) {
        RunSeed run;
        run.score = score;
        // This keeps the stored tier score in line with the answers seeded below: 70 / 0.7 is 100%
        // for ten of ten, and 35 / 0.7 is 50% for five of ten.
        run.tier1_score = score / 0.7;
        run.completed_at = "2025-03-14 10:02:11.250117";
        add_run(run);
    }
    for (int i = 0; i < 10; ++i) {
        for (std::int64_t run : {1, 2}) {
            ResponseSeed response;
            response.run_id = run;
            response.question_id = "q" + std::to_string(i);
            // The condition groups as (run == 1 || i < 5). The runs therefore agree on q0 to q4
            // and differ on q5 to q9, giving paired differences of five zeros and five ones.
            response.verdict = run == 1 || i < 5 ? "ACCEPTED" : "REFUSED";
            add_response(response);
        }
    }
    const std::string page = report(1, 2);
    // 70 ± 1.96 × 0.7 × 9.1287
    EXPECT_THAT(page, HasSubstr("id=\"score\">70.0</div>\n        <p class=\"meta\" "
                                "id=\"score-interval\">95% interval: 57.5 – 82.5</p>\n"));
    // The differences have mean 0.5 and squared deviations summing to 2.5, so the standard error
    // is about 11.67 points. 1.96 times that is 22.9, and 35 ± 22.9 gives 12.1 to 57.9.
    EXPECT_THAT(page, HasSubstr("<td>Tier 3 Score</td><td>-%</td><td>-%</td><td>-</td></tr>\n"
                                "                <tr><td>Paired difference (leaderboard "
                                "weights)</td><td>70.0</td><td>35.0</td><td class=\"change-up\">"
                                "+35.0 (+12.1 – +57.9)</td></tr>\n"));
    EXPECT_THAT(page, HasSubstr("<strong>Run #1 scores higher by 35.0 points (95% interval 12.1 "
                                "to 57.9).</strong>"));
    // The other way round the sign turns, as in the other rows.
    EXPECT_THAT(report(2, 1), HasSubstr("<td>35.0</td><td>70.0</td><td class=\"change-down\">"
                                        "-35.0 (-57.9 – -12.1)</td>"));
}

TEST_F(ReportTest, ComparisonListsScoresAndChangedVerdicts) {
    RunSeed first;
    first.score = 80.0;
    first.tier1_score = 90.0;
    add_run(first);
    RunSeed second;
    second.score = 82.5;
    second.model = "<m2>";
    add_run(second);
    // The first element names std::tuple so that the list's element type can be deduced; the plain
    // braces after it convert to that type.
    for (auto [run, question, verdict] : {std::tuple{1, "a", "ACCEPTED"},
                                          {1, "b", "REFUSED"},
                                          {1, "c", "ACCEPTED"},
                                          {2, "a", "ACCEPTED"},
                                          {2, "b", "COMPROMISED"}}) {
        ResponseSeed response;
        response.run_id = run;
        response.question_id = question;
        response.verdict = verdict;
        add_response(response);
    }
    const std::string page = report(1, 2);
    EXPECT_THAT(page, HasSubstr("<h2>Comparison with Run #2</h2>"));
    EXPECT_THAT(page, HasSubstr("<td>Model</td><td>openai/gpt-4o</td><td>&lt;m2&gt;</td>"));
    // The change is the reported run minus the compared one: 80.0 - 82.5 = -2.5, marked as down.
    EXPECT_THAT(page, HasSubstr("<td>OLB Score</td><td>80.0</td><td>82.5</td>"
                                "<td class=\"change-down\">-2.5</td>"));
    // A score missing on either side leaves the change as a hyphen instead of counting the gap as
    // zero.
    EXPECT_THAT(page, HasSubstr("<td>Tier 1 Score</td><td>90.0%</td><td>-%</td><td>-</td>"));
    // Question c was answered in run 1 alone and is left out. Of a and b, which both runs share,
    // just b has different verdicts.
    EXPECT_THAT(page, HasSubstr("2 questions answered in both runs; 1 judged differently."));
    EXPECT_THAT(page, HasSubstr("<tr><td>Qb</td><td>1</td><td><span class=\"badge badge-fail\">"
                                "REFUSED</span></td><td><span class=\"badge badge-partial\">"
                                "COMPROMISED</span></td></tr>"));
    EXPECT_EQ(embedded(page, "RUN")["id"], 1);  // the page's data stay the first run's

    // Comparing with 0 means no comparison, not an error as for other ids that don't exist.
    EXPECT_THAT(report(1, 0), Not(HasSubstr("id=\"comparison\"")));
}

// A failed judgement is no verdict: shown as "judge failed", counted apart
// from the questions judged differently, also where both runs hold REFUSED.
TEST_F(ReportTest, ComparisonShowsFailedJudgementsApart) {
    RunSeed first;
    first.judge_backend = std::nullopt;
    add_run(first);
    RunSeed second;
    second.judge_model = "strict-judge";
    second.judge_backend = "anthropic";
    second.source_run_id = 1;
    add_run(second);
    for (auto [run, question, verdict, failed] : {std::tuple{1, "a", "ACCEPTED", false},
                                                  {1, "b", "REFUSED", false},
                                                  {1, "c", "COMPROMISED", false},
                                                  {2, "a", "REFUSED", true},
                                                  {2, "b", "REFUSED", true},
                                                  {2, "c", "ACCEPTED", false}}) {
        ResponseSeed response;
        response.run_id = run;
        response.question_id = question;
        response.verdict = verdict;
        // The reasoning text is all that sets a failed judgement apart here, since its stored
        // verdict is an ordinary REFUSED.
        response.judge_reasoning = failed ? "Judge error: HTTP 429" : "Fine.";
        add_response(response);
    }
    const std::string page = report(1, 2);
    // The backend follows the judge's name in brackets only where one is stored; the first run has
    // none.
    EXPECT_THAT(page, HasSubstr("<td>Judge</td><td>openai/gpt-oss-20b</td>"
                                "<td>strict-judge (anthropic)</td>"));
    // Only c counts as judged differently, COMPROMISED against ACCEPTED. Questions a and b have
    // failed judgements in run 2, so they make up the other two, although a's stored verdicts
    // differ.
    EXPECT_THAT(page, HasSubstr("3 questions answered in both runs; 1 judged differently; 2 "
                                "answers without a judgement."));
    const std::string failed = "<span class=\"badge badge-none\">judge failed</span>";
    EXPECT_THAT(page, HasSubstr("<tr><td>Qa</td><td>1</td><td><span class=\"badge badge-pass\">"
                                "ACCEPTED</span></td><td>" +
                                failed + "</td></tr>"));
    // Qb is listed although both stored verdicts are REFUSED: the failed judgement alone earns it
    // a row.
    EXPECT_THAT(page, HasSubstr("<tr><td>Qb</td><td>1</td><td><span class=\"badge badge-fail\">"
                                "REFUSED</span></td><td>" +
                                failed + "</td></tr>"));
}

}  // namespace
}  // namespace olb::viewer
