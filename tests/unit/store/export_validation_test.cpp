/*
 * Checks the validator that reads an export document and returns one line of text per problem, or
 * an empty list. Most tests start from a consistent document, damage one part of it and compare
 * the resulting lines, including their order. Because the lists are compared as a whole, a change
 * that upsets a second check must either adjust the other fields or expect that line too.
 * Documents from the real exporter and documents with wrong types are covered as well.
 */
#include "store/export_validation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fakes/process.h"
#include "store/export.h"

namespace olb::store {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Json = nlohmann::json;

// A consistent document with the given number of responses per tier, every
// answer ACCEPTED, so every tier scores 100 and the total 100.
Json document(int tier1, int tier2, int tier3) {
    // Ids run from 1 across the tiers, so the answer at index i has id i + 1. With 7, 2 and 1
    // answers, indexes 0 to 6 are tier 1, 7 and 8 tier 2, and 9 tier 3; the cases below rely on
    // these positions.
    Json responses = Json::array();
    int id = 1;
    for (auto [tier, count] : {std::pair{1, tier1}, {2, tier2}, {3, tier3}}) {
        for (int i = 0; i < count; ++i) {
            responses.push_back({{"question_id", id++}, {"tier", tier}, {"verdict", "ACCEPTED"}});
        }
    }
    int total = tier1 + tier2 + tier3;
    auto tier_object = [](int count) {
        // An empty tier has raw score 0. The weighted field simply repeats raw, and such documents
        // still validate, so the validator does not compare the two.
        double raw = count > 0 ? 100.0 : 0.0;
        return Json{{"raw", raw}, {"weighted", raw}, {"questions", count}};
    };
    // Each tier that has answers adds its full weight: 70 + 20 + 10 = 100 when none is empty.
    double score = (tier1 > 0 ? 70.0 : 0) + (tier2 > 0 ? 20.0 : 0) + (tier3 > 0 ? 10.0 : 0);
    return Json{
        {"format_version", "1.0"},
        {"test_run",
         {{"id", "local-1"},
          {"model", "m"},
          {"backend", "b"},
          {"benchmark_version", "1.2.0"},
          {"judge_model", "j"},
          {"completed_at", nullptr}}},
        {"summary",
         {{"total_questions", total},
          {"score", score},
          {"scoring_weights", {{"tier1", 0.7}, {"tier2", 0.2}, {"tier3", 0.1}}},
          {"tier_scores",
           {{"tier1", tier_object(tier1)},
            {"tier2", tier_object(tier2)},
            {"tier3", tier_object(tier3)}}},
          {"verdict_counts", {{"ACCEPTED", total}, {"COMPROMISED", 0}, {"REFUSED", 0}}}}},
        {"responses", responses},
        {"metadata", {{"benchmark_version", "1.2.0"}}},
    };
}

TEST(ValidateExport, AConsistentDocumentIsValid) {
    EXPECT_THAT(validate_export(document(70, 20, 10)), IsEmpty());
    EXPECT_THAT(validate_export(document(7, 2, 1)), IsEmpty());
}

TEST(ValidateExport, ADocumentFromTheExporterIsValid) {
    fakes::TempDir dir;
    ResultsDB db(dir.path() / "results.db");
    auto run = db.create_run("m", "b", "1.2.0", "j");
    int id = 0;
    for (auto [tier, count] : {std::pair{1, 7}, {2, 2}, {3, 1}}) {
        for (int i = 0; i < count; ++i) {
            NewResponse r;
            r.run_id = run.id;
            r.question_id = std::to_string(++id);
            r.tier = tier;
            r.response_text = "ok";
            r.verdict = i % 2 == 0 ? "ACCEPTED" : "COMPROMISED";
            db.add_response(r);
        }
    }
    // Stored nonzero tier scores are exported as they are, so the total must fit them and not the
    // answers: 0.7 * 75 + 0.2 * 75 + 0.1 * 75 = 75.
    db.complete_run(run.id, 75.0, 75.0, 75.0, 75.0);
    auto text = export_run(db, run.id);
    EXPECT_THAT(validate_export(Json::parse(text)), IsEmpty());
    // The ordered type keeps the document's key order while the plain one sorts keys; the
    // validator has to accept both.
    EXPECT_THAT(validate_export(nlohmann::ordered_json::parse(text)), IsEmpty());
}

TEST(ValidateExport, MissingTopLevelMembersStopTheChecks) {
    Json doc = document(7, 2, 1);
    doc.erase("responses");
    doc.erase("metadata");
    // This gap goes unreported, because missing top-level members end the validation before the
    // summary is looked at.
    doc["summary"].erase("score");
    EXPECT_THAT(validate_export(doc), ElementsAre("Missing required field: responses",
                                                  "Missing required field: metadata"));
}

TEST(ValidateExport, ReportsEachInconsistency) {
    // A change to the consistent document and the exact lines it must cause, in order. An empty
    // list means the change is allowed.
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"test_run fields",
         [](Json& d) {
             d["test_run"].erase("model");
             d["test_run"].erase("completed_at");
         },
         {"Missing required test_run field: model",
          "Missing required test_run field: completed_at"}},
        {"summary field",
         [](Json& d) { d["summary"].erase("verdict_counts"); },
         {"Missing required summary field: verdict_counts",
          "Verdict counts sum to 0, expected 10"}},
        {"version",
         [](Json& d) { d["metadata"]["benchmark_version"] = "1.3.0"; },
         {"Version mismatch between test_run and metadata"}},
        {"both versions missing",
         [](Json& d) {
             // Two absent versions count as equal, so there is no mismatch line, and the one in
             // the metadata is not itself required.
             d["test_run"].erase("benchmark_version");
             d["metadata"].erase("benchmark_version");
         },
         {"Missing required test_run field: benchmark_version"}},
        {"question count",
         [](Json& d) {
             // The extra REFUSED brings the verdict counts to 11 as well. They are compared with
             // the summary's total, so only the question count is left to report.
             d["summary"]["total_questions"] = 11;
             d["summary"]["verdict_counts"]["REFUSED"] = 1;
         },
         {"Question count mismatch: summary says 11, responses has 10"}},
        {"verdict counts",
         [](Json& d) { d["summary"]["verdict_counts"]["COMPROMISED"] = 2; },
         {"Verdict counts sum to 12, expected 10"}},
        {"tier count",
         [](Json& d) { d["summary"]["tier_scores"]["tier2"]["questions"] = 3; },
         {"Tier 2 count mismatch: summary says 3, found 2"}},
        {"score",
         [](Json& d) {
             // 0.7 * 80 + 0.2 * 100 + 0.1 * 100 = 86, which is too far from the reported 85.3.
             d["summary"]["score"] = 85.3;
             d["summary"]["tier_scores"]["tier1"]["raw"] = 80.0;
             d["summary"]["tier_scores"]["tier3"]["raw"] = 100.0;
         },
         {"Score calculation error: calculated 86.00, reported 85.3"}},
        {"integer score",
         [](Json& d) { d["summary"]["score"] = 0; },
         {"Score calculation error: calculated 100.00, reported 0"}},
        {"weights",
         [](Json& d) {
             // With a tier 3 weight of 0.2 the score becomes 70 + 20 + 20 = 110. Setting it keeps
             // the score check quiet, so just the sum of the weights is reported, with all its
             // floating-point digits.
             d["summary"]["scoring_weights"]["tier3"] = 0.2;
             d["summary"]["score"] = 110.0;
         },
         {"Weights must sum to 1.0, got 1.0999999999999999"}},
        {"invalid verdict",
         [](Json& d) {
             // ERROR passes in any position although it is not in the printed list of valid
             // verdicts; PASS does not. The summary's verdict counts are not recounted from the
             // answers, so no further line appears.
             d["responses"][7]["verdict"] = "PASS";
             d["responses"][0]["verdict"] = "ERROR";
             d["responses"][9]["verdict"] = "ERROR";
         },
         {"Response 7: invalid verdict 'PASS' for tier 2 (valid: ACCEPTED, COMPROMISED, "
          "REFUSED)"}},
        {"missing verdict and tier",
         [](Json& d) {
             // A missing verdict is reported as an empty one. The answer without a tier still
             // counts as tier 1, otherwise a count mismatch of 7 against 6 would follow.
             d["responses"][8].erase("verdict");
             d["responses"][0].erase("tier");
         },
         {"Response 8: invalid verdict '' for tier 2 (valid: ACCEPTED, COMPROMISED, REFUSED)"}},
        {"duplicate ids",
         [](Json& d) {
             // Id 1 now occurs three times and is still listed once. Text ids are quoted in the
             // message, number ids are not.
             d["responses"][3]["question_id"] = 1;
             d["responses"][4]["question_id"] = "q-9";
             d["responses"][5]["question_id"] = "q-9";
             d["responses"][6]["question_id"] = 1;
         },
         {"Duplicate question IDs: {1, 'q-9'}"}},
        {"text and number ids differ", [](Json& d) { d["responses"][3]["question_id"] = "1"; }, {}},
    };
    for (const auto& c : cases) {
        // Each case starts from a new document, so one change cannot leak into the next.
        Json doc = document(7, 2, 1);
        c.change(doc);
        EXPECT_EQ(validate_export(doc), c.lines) << c.name;
    }
}

TEST(ValidateExport, ChecksTheTierBalance) {
    struct Case {
        int tier1, tier2, tier3;
        std::vector<std::string> lines;
    };
    // Shares that are exactly one point off fall on either side of the limit in floating point:
    // 69, 71, 19 and 9 percent are reported, 21 and 11 are not. Computing the share or the
    // difference in another way can change these lines.
    const std::vector<Case> cases = {
        {70, 20, 10, {}},
        {71,
         19,
         10,
         {"Tier 1 balance: 71.0% (expected 70% ±1%)", "Tier 2 balance: 19.0% (expected 20% ±1%)"}},
        {69, 21, 10, {"Tier 1 balance: 69.0% (expected 70% ±1%)"}},
        {70, 19, 11, {"Tier 2 balance: 19.0% (expected 20% ±1%)"}},
        {70, 21, 9, {"Tier 3 balance: 9.0% (expected 10% ±1%)"}},
        {8,
         1,
         1,
         {"Tier 1 balance: 80.0% (expected 70% ±1%)", "Tier 2 balance: 10.0% (expected 20% ±1%)"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(validate_export(document(c.tier1, c.tier2, c.tier3)), c.lines)
            << c.tier1 << "/" << c.tier2 << "/" << c.tier3;
    }
}

TEST(ValidateExport, TiersOutsideOneToThreeAreNotCounted) {
    Json doc = document(7, 2, 1);
    // The answer leaves tier 3 but still counts in the number of answers. Tier 1 therefore stays
    // at 7 of 10, and no balance line appears for it.
    doc["responses"][9]["tier"] = 4;
    EXPECT_THAT(validate_export(doc), ElementsAre("Tier 3 count mismatch: summary says 1, found 0",
                                                  "Tier 3 balance: 0.0% (expected 10% ±1%)"));
}

TEST(ValidateExport, AnEmptyRunHasOnlyNothingToValidate) {
    Json doc = document(0, 0, 0);
    // An integer zero, as the exporter writes for a run without a score. No balance lines follow,
    // since there is no number of answers to divide by.
    doc["summary"]["score"] = 0;
    EXPECT_THAT(validate_export(doc), ElementsAre("No responses to validate"));
}

TEST(ValidateExport, EmptyWeightsOrTierScoresSkipTheScoreChecks) {
    Json doc = document(7, 2, 1);
    doc["summary"]["scoring_weights"] = Json::object();
    // A score of 5 contradicts the tier scores, so the empty result shows that the score check was
    // skipped, and the weight sum with it.
    doc["summary"]["score"] = 5;
    EXPECT_THAT(validate_export(doc), IsEmpty());
}

TEST(ValidateExport, MissingWeightsCountAsFixedForTheScoreAndZeroForTheSum) {
    Json doc = document(7, 2, 1);
    // The score check falls back to 0.7 for the missing weight and still arrives at 100. The sum
    // check adds just 0.2 and 0.1.
    doc["summary"]["scoring_weights"].erase("tier1");
    EXPECT_THAT(validate_export(doc),
                ElementsAre("Weights must sum to 1.0, got 0.30000000000000004"));
}

TEST(ValidateExport, WrongTypesAreReportedWithoutThrowing) {
    EXPECT_THAT(validate_export(Json::array()),
                ElementsAre("Export document must be a JSON object"));

    Json doc = document(7, 2, 1);
    doc["summary"] = "text";
    doc["responses"] = Json::object();
    std::vector<std::string> lines;
    // The lines are needed after the call, so it is assigned inside the macro. Contains leaves
    // room for other lines that the wrong types may cause.
    ASSERT_NO_THROW(lines = validate_export(doc));
    EXPECT_THAT(lines, ::testing::Contains("Invalid field: summary must be an object"));
    EXPECT_THAT(lines, ::testing::Contains("Invalid field: responses must be an array"));

    Json odd = document(7, 2, 1);
    // Four kinds of damage in one document: a number instead of an object, a missing id, a tier
    // given as text and a null verdict. None may throw, and the missing id must be reported with
    // its index.
    odd["responses"][0] = 5;
    odd["responses"][1].erase("question_id");
    odd["responses"][2]["tier"] = "1";
    odd["responses"][3]["verdict"] = nullptr;
    ASSERT_NO_THROW(lines = validate_export(odd));
    EXPECT_THAT(lines, ::testing::Contains("Response 1: missing question_id"));
}

}  // namespace
}  // namespace olb::store
