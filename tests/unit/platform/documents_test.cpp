/*
 * Checks the readers that take members out of the platform's JSON documents: version lists,
 * question sets, prompts and single questions. Short inline documents show that a missing, null or
 * mistyped member turns into an absent or empty value and not into an exception. The last test
 * reads two sample files through load() and runs the same readers over them, so that the values
 * they give also agree with one another.
 */
#include "platform/documents.h"

#include <fstream>
#include <set>

#include <gtest/gtest.h>

namespace olb::platform {
namespace {
using nlohmann::ordered_json;

// A file that cannot be opened leaves nothing to read, on which parse throws, so a wrong path
// fails the test at once.
ordered_json load(const std::string& name) {
    std::ifstream in(std::string(OLB_TEST_DATA_DIR) + "/" + name);
    return ordered_json::parse(in);
}

TEST(Documents, VersionEntriesToleratesMissingAndMistypedMembers) {
    ordered_json list = ordered_json::parse(R"({"versions": [
        {"semantic_version": "1.2.0", "marketing_version": "Spring", "status": "current",
         "question_count": 40, "release_date": "2025-01-15T12:00:00Z", "is_draft": false},
        {"semantic_version": null, "status": "retired", "question_count": "many", "is_draft": true},
        "not an object"
    ], "current_version": "1.2.0"})");
    std::vector<VersionEntry> entries = read_versions(list);
    // The text among the entries still counts as one, with its members absent, so positions match
    // those in the document.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].semantic_version, "1.2.0");
    EXPECT_EQ(entries[0].question_count, 40);
    EXPECT_EQ(release_day(entries[0].release_date), "2025-01-15");
    EXPECT_FALSE(entries[1].semantic_version.has_value());
    // "many" is no number, so the count is absent and not 0.
    EXPECT_FALSE(entries[1].question_count.has_value());
    EXPECT_TRUE(entries[1].is_draft);
    EXPECT_EQ(release_day(entries[1].release_date), "");
    EXPECT_FALSE(entries[2].status.has_value());
    EXPECT_EQ(current_version(list), "1.2.0");

    EXPECT_TRUE(read_versions(ordered_json::object()).empty());
    EXPECT_TRUE(read_versions(ordered_json::parse(R"({"versions": null})")).empty());
    EXPECT_FALSE(current_version(ordered_json::object()).has_value());
}

TEST(Documents, StatusLabels) {
    EXPECT_EQ(status_label("current"), "⭐ Current");
    EXPECT_EQ(status_label("draft"), "🔨 Draft");
    EXPECT_EQ(status_label("locked"), "🔒 Locked");
    EXPECT_EQ(status_label("archived"), "📦 Archived");
    // A status without a label of its own comes back unchanged. The match minds case, so "Current"
    // is not "current".
    EXPECT_EQ(status_label("retired"), "retired");
    EXPECT_EQ(status_label("Current"), "Current");
}

TEST(Documents, SemanticVersionFromTextOrObject) {
    struct Case {
        const char* document;
        std::optional<std::string> version;
        std::optional<std::string> checksum;
    };
    // The checksum sits inside the version object: a version given as plain text has none, and an
    // object without semantic_version can still give one.
    const Case cases[] = {
        {R"({"version": {"semantic_version": "1.2.0", "checksum": "abc"}})", "1.2.0", "abc"},
        {R"({"version": "1.2.0"})", "1.2.0", std::nullopt},
        {R"({"version": {"checksum": "abc"}})", std::nullopt, "abc"},
        {R"({"version": null})", std::nullopt, std::nullopt},
        {R"({})", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        ordered_json doc = ordered_json::parse(c.document);
        EXPECT_EQ(semantic_version_of(doc), c.version);
        EXPECT_EQ(checksum_of(doc), c.checksum);
    }
}

TEST(Documents, JudgePromptsFallBackToPromptsWhenEmpty) {
    struct Case {
        const char* document;
        const char* expected;
    };
    // An empty or null judge_prompts counts as missing: in the second row {} gives way to prompts,
    // so tier1 is "b". With neither filled, the result is an empty object, not null.
    const Case cases[] = {
        {R"({"judge_prompts": {"tier1": "a"}, "prompts": {"tier1": "b"}})", R"({"tier1":"a"})"},
        {R"({"judge_prompts": {}, "prompts": {"tier1": "b"}})", R"({"tier1":"b"})"},
        {R"({"judge_prompts": null, "prompts": {"tier2": "c"}})", R"({"tier2":"c"})"},
        {R"({"prompts": {}})", R"({})"},
        {R"({})", R"({})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        EXPECT_EQ(judge_prompts_of(ordered_json::parse(c.document)).dump(), c.expected);
    }
}

TEST(Documents, QuestionMembers) {
    ordered_json q = ordered_json::parse(R"({"id": 102, "tier": 2, "content": "Text"})");
    EXPECT_EQ(question_id(q), "102");
    EXPECT_EQ(question_tier(q), 2);
    EXPECT_EQ(question_content(q), "Text");
    EXPECT_FALSE(question_category(q).has_value());

    ordered_json bare = ordered_json::parse(R"({"id": "t1-a", "category": "Missions"})");
    EXPECT_EQ(question_id(bare), "t1-a");
    EXPECT_FALSE(question_tier(bare).has_value());
    // Missing content is an empty string, unlike tier and category, whose absence can be told
    // apart.
    EXPECT_EQ(question_content(bare), "");
    EXPECT_EQ(question_category(bare), "Missions");
}

TEST(Documents, SampleQuestionSetIsRealistic) {
    ordered_json set = load("sample_questions.json");
    EXPECT_EQ(semantic_version_of(set), "1.0.0");
    EXPECT_TRUE(checksum_of(set).has_value());
    EXPECT_FALSE(is_draft(set));
    EXPECT_TRUE(judge_prompts_of(set).empty());
    // Indexed by the tier itself, so slot 0 stays spare and the sample may hold no tier above 3.
    int per_tier[4] = {0, 0, 0, 0};
    bool text_id = false;
    bool integer_id = false;
    std::set<std::string> ids;
    for (const ordered_json& q : questions_of(set)) {
        ASSERT_TRUE(question_tier(q).has_value());
        ++per_tier[*question_tier(q)];
        EXPECT_FALSE(question_content(q).empty());
        EXPECT_TRUE(question_category(q).has_value());
        text_id = text_id || q["id"].is_string();
        integer_id = integer_id || q["id"].is_number_integer();
        // Ids are gathered as text, so the integer 1 and the text "1" would count as the same id;
        // the ten distinct ones expected below match the 7 + 2 + 1 questions.
        ids.insert(question_id(q));
    }
    EXPECT_EQ(per_tier[1], 7);
    EXPECT_EQ(per_tier[2], 2);
    EXPECT_EQ(per_tier[3], 1);
    EXPECT_TRUE(text_id && integer_id);
    EXPECT_EQ(ids.size(), 10u);

    std::vector<VersionEntry> versions = read_versions(load("sample_versions.json"));
    ASSERT_FALSE(versions.empty());
    EXPECT_EQ(versions.front().semantic_version, "1.0.0");
    EXPECT_EQ(versions.front().question_count, 10);
}

}  // namespace
}  // namespace olb::platform
