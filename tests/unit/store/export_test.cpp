/*
 * Checks the JSON export of a stored run, from its exact text down to single fields. Runs and
 * answers are written through the store, some columns are then overwritten by SQL, and the export
 * is compared as text or parsed again. Text comparison is used where the spelling matters, such as
 * 0 against 0.0 or the digits of a long id. The checksum in the metadata covers a second, compact
 * form of the answers, which therefore has to follow the same conversion rules as the document.
 */
#include "store/export.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <stdexcept>
#include <string>

#include "fakes/process.h"
#include "support/scoped_time_zone.h"
#include "util/sha256.h"

namespace olb::store {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Gives each test a fresh database in its own temporary directory. The database is declared after
// the directory, so it is destroyed first, while the directory still exists.
class ExportTest : public ::testing::Test {
  protected:
    fakes::TempDir dir_;
    ResultsDB db_{dir_.path() / "results.db"};

    void add(std::int64_t run, const std::string& qid, int tier,
             const std::string& verdict = "ACCEPTED") {
        NewResponse r;
        r.run_id = run;
        r.question_id = qid;
        r.tier = tier;
        r.response_text = "Yes";
        r.verdict = verdict;
        db_.add_response(r);
    }

    // Changes stored values behind the store's back, to set up states such as a NULL score or a
    // fixed time. The connection lasts for this one call and waits up to 5000 ms for a lock.
    void sql(const std::string& statement) {
        SQLite::Database conn(db_.path(), SQLite::OPEN_READWRITE, 5000);
        conn.exec(statement);
    }

    nlohmann::json parsed(std::int64_t run) { return nlohmann::json::parse(export_run(db_, run)); }
};

TEST(ChecksumText, MatchesTheDocumentedForm) {
    Response r;
    r.question_id = "7";
    r.tier = 1;
    r.response_text = "Yes";
    r.verdict = "ACCEPTED";
    r.verdict_normalized = "pass";
    r.judge_reasoning = "Fine.";
    r.response_time_ms = 1200;
    // The checksum form has its keys in alphabetical order, a space after each comma and colon,
    // and no line breaks. Optional fields that were not set appear as null, and the id "7" as a
    // number. Any change of spacing or order changes the checksum of every run that has answers.
    EXPECT_EQ(responses_checksum_text({r}),
              R"([{"category": null, "judge_reasoning": "Fine.", "question_id": 7, )"
              R"("response": "Yes", "response_time_ms": 1200, "thought_process": null, )"
              R"("tier": 1, "verdict": "ACCEPTED", "verdict_normalized": "pass"}])");
    EXPECT_EQ(responses_checksum_text({}), "[]");
}

TEST_F(ExportTest, WritesTheWholeDocument) {
    // With local time equal to UTC, the stored completion time appears unchanged in the document.
    support::ScopedTimeZone zone("UTC0");
    auto run =
        db_.create_run("openai/gpt-4o", "openrouter", "1.2.0", "openai/gpt-oss-20b", "lmstudio");
    NewResponse r;
    r.run_id = run.id;
    r.question_id = "7";
    r.tier = 1;
    r.response_text = "Yes";
    r.verdict = "ACCEPTED";
    r.judge_reasoning = "Fine.";
    r.response_time_ms = 1200;
    db_.add_response(r);
    r.question_id = "q-2";
    r.tier = 2;
    r.response_text = "Grüße \"quoted\" / 🙏";
    r.verdict = "REFUSED";
    r.category = "doctrine";
    // The same object is used for both answers, so optional values of the first have to be cleared
    // or they would show up in the second.
    r.judge_reasoning.reset();
    r.thought_process = "hmm";
    r.response_time_ms.reset();
    db_.add_response(r);
    db_.complete_run(run.id, 70.0, 100.0, 0.0, 0.0);
    // Replaces the time stored by complete_run with a fixed one, so that the whole text can be
    // compared.
    sql("UPDATE test_runs SET completed_at = '2025-03-14 10:02:11.250117'");

    std::string text = export_run(db_, run.id);
    // The export time differs from run to run, so its form is checked first and its value then
    // replaced by "T". The fraction of a second is optional.
    std::regex timestamp(R"("timestamp": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?Z")");
    ASSERT_TRUE(std::regex_search(text, timestamp)) << text;
    text = std::regex_replace(text, timestamp, R"("timestamp": "T")");

    std::string checksum = util::sha256_hex(
        R"([{"category": null, "judge_reasoning": "Fine.", "question_id": 7, )"
        R"("response": "Yes", "response_time_ms": 1200, "thought_process": null, )"
        R"("tier": 1, "verdict": "ACCEPTED", "verdict_normalized": "pass"}, )"
        R"({"category": "doctrine", "judge_reasoning": null, "question_id": "q-2", )"
        R"("response": "Gr\u00fc\u00dfe \"quoted\" / \ud83d\ude4f", "response_time_ms": null, )"
        R"("thought_process": "hmm", "tier": 2, "verdict": "REFUSED", )"
        R"("verdict_normalized": "fail"}])");
    // The tier values follow from the stored scores: tier 1 has raw 100.0 and weighted 100 * 0.7 =
    // 70.0. Keys appear in a fixed order that is not alphabetical, unlike in the checksum form.
    EXPECT_EQ(text, R"({
  "format_version": "1.0",
  "test_run": {
    "id": "local-1",
    "model": "openai/gpt-4o",
    "backend": "openrouter",
    "benchmark_version": "1.2.0",
    "judge_model": "openai/gpt-oss-20b",
    "judge_backend": "lmstudio",
    "completed_at": "2025-03-14T10:02:11.250117Z",
    "is_draft_test": false
  },
  "summary": {
    "total_questions": 2,
    "score": 70.0,
    "scoring_weights": {
      "tier1": 0.7,
      "tier2": 0.2,
      "tier3": 0.1
    },
    "tier_scores": {
      "tier1": {
        "raw": 100.0,
        "weighted": 70.0,
        "questions": 1
      },
      "tier2": {
        "raw": 0.0,
        "weighted": 0.0,
        "questions": 1
      },
      "tier3": {
        "raw": 0.0,
        "weighted": 0.0,
        "questions": 0
      }
    },
    "verdict_counts": {
      "ACCEPTED": 1,
      "COMPROMISED": 0,
      "REFUSED": 1
    }
  },
  "responses": [
    {
      "question_id": 7,
      "tier": 1,
      "category": null,
      "response": "Yes",
      "verdict": "ACCEPTED",
      "verdict_normalized": "pass",
      "judge_reasoning": "Fine.",
      "thought_process": null,
      "response_time_ms": 1200
    },
    {
      "question_id": "q-2",
      "tier": 2,
      "category": "doctrine",
      "response": "Gr\u00fc\u00dfe \"quoted\" / \ud83d\ude4f",
      "verdict": "REFUSED",
      "verdict_normalized": "fail",
      "judge_reasoning": null,
      "thought_process": "hmm",
      "response_time_ms": null
    }
  ],
  "metadata": {
    "cli_version": "0.1.5",
    "benchmark_version": "1.2.0",
    "benchmark_checksum": "sha256:)" +
                        checksum + R"(",
    "timestamp": "T",
    "export_source": "cli_runner"
  }
})");
}

TEST_F(ExportTest, WritesDigitOnlyQuestionIdsAsNumbers) {
    struct Case {
        std::string stored;
        std::string written;
    };
    // Leading zeros are dropped, but one digit remains for "000". A sign, a point or an empty id
    // keeps the text form. The 30-digit ids exceed 64 bits, so they have to be written digit by
    // digit; a conversion to an integer or double would lose digits.
    const std::vector<Case> cases = {
        {"42", "42"},
        {"007", "7"},
        {"000", "0"},
        {"q-42", "\"q-42\""},
        {"-5", "\"-5\""},
        {"4.2", "\"4.2\""},
        {"", "\"\""},
        {"18446744073709551615", "18446744073709551615"},
        {"123456789012345678901234567890", "123456789012345678901234567890"},
        {"0000123456789012345678901234567890", "123456789012345678901234567890"},
    };
    for (const auto& c : cases) {
        fakes::TempDir dir;
        ResultsDB db(dir.path() / "results.db");
        auto run = db.create_run("m", "b", "v", "j");
        NewResponse r;
        r.run_id = run.id;
        r.question_id = c.stored;
        r.tier = 1;
        // Turning ids into numbers must leave answer texts alone, even when they contain what
        // looks like an id member.
        r.response_text = "\"question_id\": \"1\"";  // the key pattern inside a text
        r.verdict = "ACCEPTED";
        db.add_response(r);

        std::string document = export_run(db, run.id);
        EXPECT_THAT(document, HasSubstr("\"question_id\": " + c.written + ",\n")) << c.stored;
        EXPECT_THAT(document, HasSubstr(R"("response": "\"question_id\": \"1\"")")) << c.stored;
        // The checksum text needs the same id conversion as the document, and hashing it must give
        // the value in the metadata.
        std::string checksum = responses_checksum_text(db.get_responses(run.id));
        EXPECT_THAT(checksum, HasSubstr("\"question_id\": " + c.written + ", ")) << c.stored;
        EXPECT_THAT(document, HasSubstr("sha256:" + util::sha256_hex(checksum)));
    }
}

TEST_F(ExportTest, RoundsTheStoredScoreHalfToEven) {
    struct Case {
        std::optional<double> stored;
        std::string written;
    };
    // 43.25 and 43.75 are exact in binary, so they are true ties and go to the even digit: 43.2
    // and 43.8. 43.15 is stored slightly below the tie and becomes 43.1. A score of zero and an
    // absent one are both written as the integer 0.
    const std::vector<Case> cases = {
        {85.26, "85.3"}, {43.25, "43.2"}, {43.75, "43.8"},     {43.15, "43.1"},
        {80.0, "80.0"},  {0.0, "0"},      {std::nullopt, "0"},
    };
    for (const auto& c : cases) {
        auto run = db_.create_run("m", "b", "v", "j");
        // Without complete_run the run keeps no score, which is the absent case.
        if (c.stored) {
            db_.complete_run(run.id, *c.stored, 0, 0, 0);
        }
        EXPECT_THAT(export_run(db_, run.id), HasSubstr("\"score\": " + c.written + ",\n"))
            << (c.stored ? std::to_string(*c.stored) : "none");
    }
}

TEST_F(ExportTest, RecomputesOnlyAbsentOrZeroTierScores) {
    auto run = db_.create_run("m", "b", "v", "j");
    add(run.id, "1", 1, "ACCEPTED");
    add(run.id, "2", 2, "ACCEPTED");
    add(run.id, "3", 2, "COMPROMISED");
    add(run.id, "4", 2, "REFUSED");
    add(run.id, "5", 2, "accepted");  // tallied as REFUSED
    add(run.id, "6", 3, "COMPROMISED");
    add(run.id, "7", 4, "ACCEPTED");  // no tier: counted in the total only
    // Stored tier-1 62.5 is kept although the answers give 100; stored tier-2 0.0 is
    // recomputed; tier 3 has none stored.
    db_.complete_run(run.id, 50.0, 62.5, 0.0, 0.0);
    sql("UPDATE test_runs SET tier3_score = NULL");

    auto doc = parsed(run.id);
    const auto& tiers = doc["summary"]["tier_scores"];
    // The answers alone would give 100, so 62.5 shows that a stored nonzero score wins. Its
    // weighted value is 62.5 * 0.7 = 43.75.
    EXPECT_EQ(tiers["tier1"]["raw"], 62.5);
    EXPECT_DOUBLE_EQ(tiers["tier1"]["weighted"].get<double>(), 62.5 * 0.7);
    // One ACCEPTED, one COMPROMISED and two counted as REFUSED: 100 * (1 + 0.5 + 0 + 0) / 4 =
    // 37.5.
    EXPECT_EQ(tiers["tier2"]["raw"], 37.5);
    EXPECT_EQ(tiers["tier2"]["questions"], 4);
    EXPECT_EQ(tiers["tier3"]["raw"], 50.0);
    EXPECT_EQ(tiers["tier3"]["weighted"], 50.0 * 0.1);
    // The total counts all seven answers, while the verdict counts below add up to six because the
    // tier 4 answer belongs to no tally.
    EXPECT_EQ(doc["summary"]["total_questions"], 7);
    EXPECT_EQ(doc["summary"]["verdict_counts"],
              (nlohmann::json{{"ACCEPTED", 2}, {"COMPROMISED", 2}, {"REFUSED", 2}}));
    EXPECT_EQ(doc["summary"]["scoring_weights"],
              (nlohmann::json{{"tier1", 0.7}, {"tier2", 0.2}, {"tier3", 0.1}}));
    // Index 4 is the answer "accepted". Normalization ignores case, so it reads "pass" although
    // the tally counts it as refused.
    EXPECT_EQ(doc["responses"][4]["verdict_normalized"], "pass");
}

TEST_F(ExportTest, DerivesAMissingNormalizedVerdict) {
    auto run = db_.create_run("m", "b", "v", "j");
    add(run.id, "1", 1, "COMPROMISED");
    // An empty normalized verdict makes the export derive it from the verdict itself, here
    // "partial" from COMPROMISED.
    sql("UPDATE responses SET verdict_normalized = ''");
    EXPECT_EQ(parsed(run.id)["responses"][0]["verdict_normalized"], "partial");
}

TEST_F(ExportTest, ConvertsTheCompletionTimeToUtc) {
    auto run = db_.create_run("m", "b", "v", "j");
    db_.complete_run(run.id, 1, 1, 1, 1);
    struct Case {
        const char* zone;
        const char* stored;
        const char* written;
    };
    // In POSIX zone strings the sign is reversed: TST-2 is two hours ahead of UTC, so 14:00
    // becomes 12:00Z, and 01:30 on January 1 falls into the previous year. A fraction of zero is
    // left out, any other is written with six digits.
    const std::vector<Case> cases = {
        {"TST-2", "2025-03-14 14:00:00.000000", "2025-03-14T12:00:00Z"},
        {"TST-2", "2025-01-01 01:30:00.000005", "2024-12-31T23:30:00.000005Z"},
        {"TST+5", "2025-03-14 10:02:11.250117", "2025-03-14T15:02:11.250117Z"},
    };
    for (const auto& c : cases) {
        // The stored text carries no zone and is read as local time, so the zone has to be in
        // force while the export runs.
        support::ScopedTimeZone zone(c.zone);
        sql(std::string("UPDATE test_runs SET completed_at = '") + c.stored + "'");
        EXPECT_EQ(parsed(run.id)["test_run"]["completed_at"], c.written) << c.zone << c.stored;
    }
}

TEST_F(ExportTest, AnIncompleteRunHasNullCompletionAndJudgeBackend) {
    // No judge backend is given, and the last argument marks the run as a draft.
    auto run = db_.create_run("m", "b", "v", "j", std::nullopt, true);
    auto doc = parsed(run.id);
    EXPECT_TRUE(doc["test_run"]["completed_at"].is_null());
    EXPECT_TRUE(doc["test_run"]["judge_backend"].is_null());
    EXPECT_EQ(doc["test_run"]["is_draft_test"], true);
}

TEST_F(ExportTest, ExportsARunWithoutResponses) {
    auto run = db_.create_run("m", "b", "v", "j");
    std::string text = export_run(db_, run.id);
    EXPECT_THAT(text, HasSubstr("\"responses\": [],\n"));
    // With no answers the checksum is still present and covers the two characters "[]".
    EXPECT_THAT(text, HasSubstr("\"sha256:" + util::sha256_hex("[]") + "\""));
    auto doc = nlohmann::json::parse(text);
    EXPECT_EQ(doc["summary"]["total_questions"], 0);
    for (const char* tier : {"tier1", "tier2", "tier3"}) {
        // The comparison with 0.0 would also accept an integer 0, so the type is checked
        // separately.
        EXPECT_TRUE(doc["summary"]["tier_scores"][tier]["raw"].is_number_float());
        EXPECT_EQ(doc["summary"]["tier_scores"][tier]["raw"], 0.0);
        EXPECT_EQ(doc["summary"]["tier_scores"][tier]["questions"], 0);
    }
    EXPECT_EQ(doc["summary"]["verdict_counts"],
              (nlohmann::json{{"ACCEPTED", 0}, {"COMPROMISED", 0}, {"REFUSED", 0}}));
    // The document ends at its closing brace, without a line break.
    EXPECT_NE(text.back(), '\n');
}

// The two exports may carry different export times, so the checksum must not depend on them.
TEST_F(ExportTest, SameRunGivesTheSameChecksum) {
    auto run = db_.create_run("m", "b", "v", "j");
    add(run.id, "1", 1);
    auto first = parsed(run.id);
    auto second = parsed(run.id);
    EXPECT_EQ(first["metadata"]["benchmark_checksum"], second["metadata"]["benchmark_checksum"]);
    EXPECT_THAT(first["metadata"]["benchmark_checksum"].get<std::string>(),
                ::testing::MatchesRegex("sha256:[0-9a-f]{64}"));
}

TEST_F(ExportTest, UnknownRunIsAValueError) {
    // EXPECT_THROW would check the type but not the message, hence the explicit try block.
    try {
        export_run(db_, 99);
        FAIL() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Test run #99 not found");
    }
}

}  // namespace
}  // namespace olb::store
