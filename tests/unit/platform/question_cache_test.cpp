/*
 * Exercises an on-disk question cache below a temporary directory made for each test. A version
 * has its own directory with questions.json, judge-prompts.json and metadata.json, while
 * versions.json lies at the cache root. Some tests write through store and read back with get,
 * get_judge_prompts and is_stale; others put files in place by hand to present ages or damaged
 * content. Stamps are worked out from the current clock, so expiry tests need no fixed dates.
 */
#include "platform/question_cache.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "fakes/process.h"
#include "util/files.h"
#include "util/time_format.h"

namespace olb::platform {
namespace {
namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Durations are in microseconds. A DAY is 86,400,000,000, which does not fit in 32 bits, so the
// constants are 64-bit.
constexpr std::int64_t SECOND = 1000 * 1000;
constexpr std::int64_t HOUR = 3600 * SECOND;
constexpr std::int64_t DAY = 24 * HOUR;

// Subtracts from the wall clock at the moment of the call, so a stamp built into a table keeps
// ageing while the cases run.
std::string iso_ago(std::int64_t micros) {
    std::int64_t now = util::to_epoch_micros(util::now_local());
    return util::format_iso(util::from_epoch_micros(now - micros));
}

// When the read yields nothing, the marker text makes the comparison fail with a readable message.
std::string read(const fs::path& path) {
    return util::read_file(path).value_or("<missing>");
}

// One id is a string and the other a number, and the first content has non-ASCII letters, so
// comparing a read-back copy with this value covers both.
ordered_json sample_set() {
    return ordered_json::parse(R"({
        "version": {"semantic_version": "1.2.0", "checksum": "abc123"},
        "questions": [
            {"id": "q1", "tier": 1, "content": "Café – prière"},
            {"id": 2, "tier": 2, "content": "Two"}
        ],
        "judge_prompts": {"tier1": "Judge {question}"}
    })");
}

class QuestionCacheTest : public ::testing::Test {
  protected:
    // Members are initialized in declaration order: root needs temp, and cache needs root.
    fakes::TempDir temp;
    fs::path root = temp.path() / "cache";
    QuestionCache cache{root};

    // Bypasses store so that a test controls the exact text. It adds the "v" prefix itself, so it
    // suits only plain version names that need no encoding.
    void write_metadata(const std::string& version, const std::string& text) {
        fs::create_directories(root / ("v" + version));
        util::write_file(root / ("v" + version) / "metadata.json", text);
    }
};

TEST_F(QuestionCacheTest, GetOfUnknownVersionIsAbsentAndLeavesAnEmptyDirectory) {
    EXPECT_FALSE(cache.get("9.9.9").has_value());
    // A lookup that misses still creates the version directory, so its existence does not show
    // that the version is cached.
    EXPECT_TRUE(fs::is_directory(root / "v9.9.9"));
    EXPECT_TRUE(fs::is_empty(root / "v9.9.9"));
}

TEST_F(QuestionCacheTest, StoreWritesTheThreeFilesPrettyWithEscapes) {
    cache.store("1.2.0", sample_set());

    std::string questions = read(root / "v1.2.0" / "questions.json");
    EXPECT_EQ(questions.substr(0, 16), "{\n  \"version\": {");
    EXPECT_NE(questions.find("Caf\\u00e9 \\u2013 pri\\u00e8re"), std::string::npos);
    EXPECT_NE(questions.back(), '\n');
    EXPECT_EQ(read(root / "v1.2.0" / "judge-prompts.json"),
              "{\n  \"tier1\": \"Judge {question}\"\n}");

    // Keys are collected before any lookup by name, because operator[] on a non-const JSON object
    // inserts a missing key as null and would alter the list.
    ordered_json metadata = ordered_json::parse(read(root / "v1.2.0" / "metadata.json"));
    std::vector<std::string> keys;
    for (auto it = metadata.begin(); it != metadata.end(); ++it) {
        keys.push_back(it.key());
    }
    EXPECT_EQ(keys,
              (std::vector<std::string>{"version", "cached_at", "checksum", "question_count"}));
    EXPECT_EQ(metadata["version"], "1.2.0");
    EXPECT_EQ(metadata["checksum"], "abc123");
    EXPECT_EQ(metadata["question_count"], 2);
    EXPECT_TRUE(util::parse_datetime(metadata["cached_at"].get<std::string>()).has_value());

    ASSERT_TRUE(cache.get("1.2.0").has_value());
    EXPECT_EQ(*cache.get("1.2.0"), sample_set());
    EXPECT_EQ(*cache.get_judge_prompts("1.2.0"), sample_set()["judge_prompts"]);
    EXPECT_FALSE(cache.is_stale("1.2.0"));
}

// The recorded version is the name given to store, not the document's semantic_version: the first
// case is recorded as "object" although its document says "1". The checksum exists only when
// "version" is an object that holds one, and a document without questions counts as 0.
TEST_F(QuestionCacheTest, MetadataChecksumAndCountFollowTheDocument) {
    struct Case {
        const char* name;
        const char* document;
        ordered_json checksum;
        int count;
    };
    const Case cases[] = {
        {"object", R"({"version": {"semantic_version": "1", "checksum": "c"}, "questions": [{}]})",
         "c", 1},
        {"text", R"({"version": "1.2.0", "questions": [{}, {}, {}]})", nullptr, 3},
        {"no checksum", R"({"version": {"semantic_version": "1"}})", nullptr, 0},
        {"nothing", R"({})", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cache.store(c.name, ordered_json::parse(c.document));
        ordered_json metadata =
            ordered_json::parse(read(cache.version_dir(c.name) / "metadata.json"));
        EXPECT_EQ(metadata["version"], c.name);
        EXPECT_EQ(metadata["checksum"], c.checksum);
        EXPECT_EQ(metadata["question_count"], c.count);
    }
}

TEST_F(QuestionCacheTest, StoreWithoutJudgePromptsKeepsTheEarlierFile) {
    cache.store("1.2.0", sample_set());
    // The second document has no judge_prompts, so store replaces questions.json and leaves the
    // earlier prompts in place. Prompts and questions of one version can therefore come from
    // different calls.
    cache.store("1.2.0", ordered_json::parse(R"({"questions": []})"));
    EXPECT_EQ(*cache.get_judge_prompts("1.2.0"), sample_set()["judge_prompts"]);
    EXPECT_EQ(cache.get("1.2.0")->dump(), R"({"questions":[]})");

    cache.store("other", ordered_json::parse(R"({"questions": []})"));
    EXPECT_FALSE(fs::exists(root / "vother" / "judge-prompts.json"));
}

TEST_F(QuestionCacheTest, StoreReplacesFilesInsteadOfRewritingThemInPlace) {
    cache.store("1.2.0", sample_set());
    fs::path questions = root / "v1.2.0" / "questions.json";
    fs::path reader_view = temp.path() / "open-by-reader.json";
    // Both names refer to the same file, so a rewrite in place would show through reader_view.
    // Putting a new file at the questions path leaves the link on the old content.
    fs::create_hard_link(questions, reader_view);
    std::string before = read(questions);

    cache.store("1.2.0", ordered_json::parse(R"({"questions": []})"));

    // A reader holding the old file still sees it whole; the path has the new content.
    EXPECT_EQ(read(reader_view), before);
    EXPECT_EQ(read(questions), "{\n  \"questions\": []\n}");
    // No temporary file with another extension may remain after a store.
    for (const auto& entry : fs::directory_iterator(root / "v1.2.0")) {
        EXPECT_EQ(entry.path().extension(), ".json") << entry.path();
    }
}

TEST_F(QuestionCacheTest, UnreadableFilesCountAsAbsent) {
    fs::create_directories(root / "v1");
    util::write_file(root / "v1" / "questions.json", "{\"questions\": [");
    util::write_file(root / "v1" / "judge-prompts.json", "not json");
    EXPECT_FALSE(cache.get("1").has_value());
    EXPECT_FALSE(cache.get_judge_prompts("1").has_value());
}

// Files nested more than 128 levels deep are refused before they are built
// (50,000 levels overflowed the stack), like any other invalid file.
TEST_F(QuestionCacheTest, FilesNestedTooDeepCountAsAbsentOrStale) {
    // Each step adds five characters, so reaching 10,485,760 bytes takes 2,097,152 nested objects,
    // none of them closed.
    std::string deep_objects;
    while (deep_objects.size() < (10u << 20)) {
        deep_objects += R"({"a":)";
    }
    // The first two texts are also incomplete JSON. The third closes all its 50,000 arrays and is
    // otherwise valid, so only its depth can get it refused.
    const std::string cases[] = {
        std::string(10u << 20, '['),
        deep_objects,
        R"({"questions": [{"id": 1, "content": )" + std::string(50000, '[') +
            std::string(50000, ']') + "}]}",
    };
    fs::create_directories(root / "v1");
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 40));
        util::write_file(root / "v1" / "questions.json", text);
        // The stamp is one second old, so a stale result must come from the nested member and not
        // from age.
        write_metadata("1", R"({"cached_at": ")" + iso_ago(SECOND) + R"(", "x": )" + text + "}");
        EXPECT_FALSE(cache.get("1").has_value());
        EXPECT_TRUE(cache.is_stale("1"));
    }
    // This text has no _cached_at, and a list without a stamp is otherwise returned at any age, so
    // its absence below is due to depth.
    const std::string& deep_member = cases[2];
    util::write_file(root / "v1" / "judge-prompts.json", deep_member);
    util::write_file(root / "versions.json", deep_member);
    EXPECT_FALSE(cache.get_judge_prompts("1").has_value());
    EXPECT_FALSE(cache.get_versions_list().has_value());
}

TEST_F(QuestionCacheTest, StalenessFollowsCachedAt) {
    struct Case {
        const char* name;
        std::string metadata;
        bool stale;
    };
    // The case just under seven days keeps 60 seconds of slack, because time passes between
    // building the table and calling is_stale. The case one second past the limit needs none, as
    // it only grows older. A missing, empty, non-string or unparsable cached_at counts as stale.
    const Case cases[] = {
        {"six days", R"({"cached_at": ")" + iso_ago(6 * DAY) + R"("})", false},
        {"just under seven days", R"({"cached_at": ")" + iso_ago(7 * DAY - 60 * SECOND) + R"("})",
         false},
        {"seven days and a second", R"({"cached_at": ")" + iso_ago(7 * DAY + SECOND) + R"("})",
         true},
        {"space separator",
         R"({"cached_at": ")" + util::format_iso(util::now_local(), ' ') + R"("})", false},
        {"no cached_at", R"({"version": "1"})", true},
        {"empty cached_at", R"({"cached_at": ""})", true},
        {"number cached_at", R"({"cached_at": 17})", true},
        {"invalid date", R"({"cached_at": "last Tuesday"})", true},
        {"invalid JSON", R"({"cached_at": )", true},
        {"empty object", R"({})", true},
        {"array", R"([1, 2])", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_metadata("1.0.0", c.metadata);
        EXPECT_EQ(cache.is_stale("1.0.0"), c.stale);
    }
    // The version directory stays, so this covers missing metadata alone.
    fs::remove(root / "v1.0.0" / "metadata.json");
    EXPECT_TRUE(cache.is_stale("1.0.0"));
}

TEST_F(QuestionCacheTest, VersionsListExpiresAfterOneDay) {
    EXPECT_FALSE(cache.get_versions_list().has_value());

    ordered_json list = ordered_json::parse(R"({"versions": [{"semantic_version": "1.0.0"}]})");
    cache.store_versions_list(list);
    std::optional<ordered_json> cached = cache.get_versions_list();
    ASSERT_TRUE(cached.has_value());
    // The returned list also carries the added _cached_at, so the whole object would not equal the
    // one stored.
    EXPECT_EQ((*cached)["versions"], list["versions"]);
    EXPECT_TRUE((*cached)["_cached_at"].is_string());
    EXPECT_NE(read(root / "versions.json").find("\"_cached_at\": \""), std::string::npos);

    struct Case {
        const char* name;
        std::string text;
        bool returned;
    };
    // A missing or empty stamp means the list does not expire, the reverse of version metadata,
    // where both count as stale. A stamp that is present but cannot be parsed makes the list
    // absent.
    const Case cases[] = {
        {"23 hours", R"({"versions": [], "_cached_at": ")" + iso_ago(23 * HOUR) + R"("})", true},
        {"25 hours", R"({"versions": [], "_cached_at": ")" + iso_ago(25 * HOUR) + R"("})", false},
        {"no stamp, any age", R"({"versions": []})", true},
        {"empty stamp", R"({"versions": [], "_cached_at": ""})", true},
        {"invalid stamp", R"({"versions": [], "_cached_at": "soon"})", false},
        {"invalid JSON", R"({"versions": [)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        util::write_file(root / "versions.json", c.text);
        EXPECT_EQ(cache.get_versions_list().has_value(), c.returned);
    }
}

TEST_F(QuestionCacheTest, ClearRemovesOneVersionOrEverything) {
    cache.store("1.0.0", sample_set());
    cache.store("current", sample_set());
    cache.store_versions_list(ordered_json::object());

    cache.clear("1.0.0");
    EXPECT_FALSE(fs::exists(root / "v1.0.0"));
    EXPECT_TRUE(fs::exists(root / "vcurrent" / "questions.json"));

    // Unlike get, clear does not create a directory for an unknown version.
    cache.clear("never-stored");
    EXPECT_FALSE(fs::exists(root / "vnever-stored"));

    // Without an argument, the versions and versions.json all go, but the root directory itself
    // remains.
    cache.clear();
    EXPECT_TRUE(fs::is_directory(root));
    EXPECT_TRUE(fs::is_empty(root));

    cache.clear("");  // empty root: nothing to do
    EXPECT_TRUE(fs::is_empty(root));
}

TEST_F(QuestionCacheTest, VersionNamesNeverLeaveTheCacheDirectory) {
    // The explicit length keeps the NUL inside the name; built from the literal alone, the string
    // would end after "a".
    const std::string names[] = {"../../x",   "/",  "a/b", "..", "../", std::string("a\0b", 3),
                                 "..\\..\\y", "%2F"};
    fs::create_directories(root);
    util::write_file(temp.path() / "outside.txt", "keep");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        fs::path entry = cache.version_dir(name);
        // A parent equal to root shows that the whole name became a single path component,
        // separators included.
        EXPECT_EQ(entry.parent_path(), root);
        EXPECT_EQ(entry.filename().string().front(), 'v');

        cache.store(name, sample_set());
        ASSERT_TRUE(cache.get(name).has_value());
        EXPECT_EQ((*cache.get(name))["questions"].size(), 2u);
        EXPECT_FALSE(cache.is_stale(name));
        cache.clear(name);
        EXPECT_FALSE(fs::exists(entry));
        EXPECT_TRUE(fs::is_directory(root));
    }
    EXPECT_EQ(read(temp.path() / "outside.txt"), "keep");
    // Distinct names stay distinct entries.
    EXPECT_NE(version_dir_name("a/b"), version_dir_name("a%2Fb"));
    EXPECT_EQ(version_dir_name("1.2.0-rc.1+build"), "v1.2.0-rc.1+build");
}

TEST_F(QuestionCacheTest, StoreFailureIsReported) {
    // The cache root is a regular file, so no version directory can be made below it. Only store
    // throws; get and is_stale answer as they do for a version that is not cached.
    util::write_file(temp.path() / "file", "x");
    QuestionCache broken(temp.path() / "file");
    EXPECT_THROW(broken.store("1.0.0", sample_set()), std::runtime_error);
    EXPECT_FALSE(broken.get("1.0.0").has_value());
    EXPECT_TRUE(broken.is_stale("1.0.0"));
}

}  // namespace
}  // namespace olb::platform
