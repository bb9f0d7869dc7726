/*
 * Exercises loading and saving the configuration against real files under a temporary home
 * directory. A test typically puts a text at config.json, calls Config::load(), and checks the
 * values, the lines in config.ignored and, after a save, the content, mode and neighbours of the
 * file on disk. A second Config::load() often serves as the check of what a save wrote.
 * set_backend_config() writes the file by itself, while a change made directly to a member reaches
 * the disk only with a later save.
 */
#include "config/config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "config/paths.h"
#include "config_file_test.h"
#include "util/endpoints.h"
#include "util/files.h"

namespace olb::config {
namespace {

using ::testing::EndsWith;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// Adds to the file fixture a view of what a save leaves beside config.json, so that tests can tell
// a file that was moved away from one that was overwritten.
class ConfigTest : public ConfigFileTest {
  protected:
    // The files kept aside beside config.json, by name.
    std::vector<std::filesystem::path> kept_aside() const {
        std::vector<std::filesystem::path> found;
        // The iterator throws if the directory is missing, so a test calls this only after
        // write_config(), a load or a save has created it.
        for (const auto& entry : std::filesystem::directory_iterator(config_file().parent_path())) {
            const std::string name = entry.path().filename().string();
            // The prefix runs past "config.json", so the live file itself is not counted.
            if (name.starts_with("config.json.unreadable-")) {
                found.push_back(entry.path());
            }
        }
        // Directory order is unspecified; sorting gives the callers a stable order to index into.
        std::sort(found.begin(), found.end());
        return found;
    }
};

// With no file there, load() still creates the .olb-runner directory, but config.json appears only
// once something is saved.
TEST_F(ConfigTest, FirstStartGivesDefaultsAndWritesNothing) {
    Config config = Config::load();
    EXPECT_TRUE(std::filesystem::is_directory(home_.path() / ".olb-runner"));
    EXPECT_FALSE(std::filesystem::exists(config_file()));
    EXPECT_EQ(config.defaults.backend, "openrouter");
    EXPECT_EQ(config.defaults.judge_model, "openai/gpt-oss-20b");
    EXPECT_FALSE(config.defaults.judge_backend);
    EXPECT_EQ(config.platform.url, util::PLATFORM_API_URL);
    EXPECT_FALSE(config.platform.api_key);
    EXPECT_TRUE(config.backends.empty());
}

TEST_F(ConfigTest, InvalidFilesGiveDefaultsAndStayUntouched) {
    std::string deep_objects;
    // Each piece is 5 bytes and opens one more object, so 10 MiB (10485760 bytes) makes 2097152
    // levels that are never closed.
    while (deep_objects.size() < (10u << 20)) {
        deep_objects += R"({"a":)";
    }
    // Three sorts of text: not JSON at all, nested too deeply, and well-formed JSON with a wrong
    // type somewhere. The entry with 50000 balanced brackets also holds a valid api_key ahead of
    // them, so the check for an empty key below shows that nothing is taken from a file that is
    // refused as a whole.
    const std::string invalid[] = {
        "{not json",
        // Nested more than 128 levels deep: refused before it is built.
        std::string(10u << 20, '['),
        deep_objects,
        R"({"platform": {"api_key": "pk-1"}, "extra": )" + std::string(50000, '[') +
            std::string(50000, ']') + "}",
        "[]",
        "null",
        R"({"defaults": {"backend": null}})",
        R"({"defaults": {"judge_model": 3}})",
        R"({"platform": {"url": null}})",
        R"({"platform": {"api_key": 42}})",
        R"({"backends": []})",
        R"({"backends": {"openai": null}})",
        R"({"backends": {"openai": {"api_key": ["x"]}}})",
        R"({"defaults": null})",
    };
    for (const std::string& text : invalid) {
        // Some of these texts are 10 MiB long; the trace shows only enough to tell them apart.
        SCOPED_TRACE(text.substr(0, 60));
        write_config(text);
        Config config = Config::load();
        EXPECT_EQ(config.defaults.backend, "openrouter");
        EXPECT_FALSE(config.platform.api_key);
        // Comparing inside EXPECT_TRUE keeps a failure from printing both texts in full.
        EXPECT_TRUE(*util::read_file(config_file()) == text);
        ASSERT_EQ(config.ignored.size(), 1u) << "one line says the file was ignored";
        EXPECT_THAT(config.ignored[0], StartsWith("Ignoring " + config_file().string() + ": "));
        EXPECT_THAT(config.ignored[0], EndsWith("; using the defaults."));
    }
}

// Why a file was ignored, in the line that says so: where the text stops
// being JSON, or which member has the wrong type.
TEST_F(ConfigTest, IgnoredFileIsNamedWithTheReason) {
    struct Case {
        std::string text;
        std::string reason;
    };
    // Lines and columns count from 1. In the first text the stray brace follows two spaces on the
    // fourth line, hence column 3. The second text has 14 characters and is cut off at column 15,
    // one past its end.
    const Case cases[] = {
        {"{\n  \"platform\": {\n    \"api_key\": \"pk-1\",\n  }\n}",
         "it is not JSON (unexpected '}' at line 4, column 3)"},
        {"{\"platform\": {", "it is not JSON (cut off at line 1, column 15)"},
        {"", "it is not JSON (empty)"},
        {"[]", "it is a list, not a JSON object"},
        {R"({"defaults": {"backend": null}})", "defaults.backend is null, not text"},
        {R"({"defaults": {"judge_model": 3}})", "defaults.judge_model is a number, not text"},
        {R"({"backends": {"openai": {"api_key": ["x"]}}})",
         "backends.openai.api_key is a list, not text or null"},
        {R"({"backends": {"openai": null}})", "backends.openai is null, not an object"},
        {R"({"platform": true})", "platform is true or false, not an object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write_config(c.text);
        const Config config = Config::load();
        // An assertion rather than an expectation, because the next check indexes the first
        // element.
        ASSERT_EQ(config.ignored.size(), 1u);
        EXPECT_EQ(config.ignored[0],
                  "Ignoring " + config_file().string() + ": " + c.reason + "; using the defaults.");
    }
}

// Something at the path that is no regular file is never opened (a FIFO
// would wait for a writer) and never written into.
TEST_F(ConfigTest, NoRegularFileIsIgnoredUnopenedAndKeptAsideOnSave) {
    // mkfifo() does not create parent directories, and no load has run yet to do it.
    std::filesystem::create_directories(config_file().parent_path());
    ASSERT_EQ(mkfifo(config_file().c_str(), 0600), 0);
    Config config = Config::load();
    ASSERT_EQ(config.ignored.size(), 1u);
    EXPECT_EQ(config.ignored[0], "Ignoring " + config_file().string() +
                                     ": it is a FIFO, not a regular file; using the defaults.");

    config.platform.api_key = "pk-2";
    config.save();
    // This load returns only because the save put a regular file at the path in place of the FIFO.
    EXPECT_EQ(Config::load().platform.api_key, "pk-2");
    std::vector<std::filesystem::path> aside = kept_aside();
    ASSERT_EQ(aside.size(), 1u);
    // Still being a FIFO shows that the original was renamed, not read and copied.
    EXPECT_TRUE(std::filesystem::is_fifo(aside[0]));
}

// A save never replaces a file it could not load: the file is renamed
// beside it, never over an existing name, and the new one is written.
TEST_F(ConfigTest, SaveKeepsAnUnloadableFileAside) {
    // The comma after "pk-1" is what makes this text invalid JSON.
    const std::string broken = R"({"platform": {"api_key": "pk-1",}, "backends": {}})";
    write_config(broken);
    Config config = Config::load();
    config.defaults.concurrency = 4;
    config.save();
    config.save();  // the new file loads: replaced as usual, nothing more kept aside

    std::vector<std::filesystem::path> aside = kept_aside();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(*util::read_file(aside[0]), broken);
    // MatchesRegex must match the whole name, so the first file kept aside has eight digits, a
    // hyphen and six digits, with nothing after them.
    EXPECT_THAT(aside[0].filename().string(),
                MatchesRegex(R"(config\.json\.unreadable-[0-9]{8}-[0-9]{6})"));
    EXPECT_EQ(Config::load().defaults.concurrency, 4);

    // Broken again (within the same second, likely): kept under another name.
    write_config(broken);
    // The load fails on the broken text and the save moves it away. Two files with the same
    // content afterwards prove that the first was not overwritten; the form of the second name is
    // not checked beyond the prefix.
    Config::load().save();
    aside = kept_aside();
    EXPECT_EQ(aside.size(), 2u);
    for (const auto& each : aside) {
        EXPECT_EQ(*util::read_file(each), broken);
    }
}

// A file broken after it was loaded is kept too: the save looks again.
TEST_F(ConfigTest, SaveLooksAtTheFileAgain) {
    write_config(R"({"platform": {"api_key": "pk-1"}})");
    // This load succeeds, so the object holds no sign of trouble. The save must judge the file as
    // it is on disk at that moment, then write the values held in memory, which is why "pk-1"
    // survives.
    Config config = Config::load();
    write_config("{oops");
    config.save();
    ASSERT_EQ(kept_aside().size(), 1u);
    EXPECT_EQ(*util::read_file(kept_aside()[0]), "{oops");
    EXPECT_EQ(Config::load().platform.api_key, "pk-1");
}

TEST_F(ConfigTest, PartialFileKeepsDefaultsAndDropsUnknownKeysOnSave) {
    write_config(R"({"platform": {"api_key": "pk-1"}, "extra": 1})");
    Config config = Config::load();
    EXPECT_EQ(config.platform.api_key, "pk-1");
    EXPECT_EQ(config.defaults.backend, "openrouter");
    config.save();
    // The whole text is compared, which pins the member order, the two-space indent, the missing
    // final newline and the null written for an unset judge_backend. The unset concurrency is left
    // out instead, and "extra" is gone. A new saved member means changing this text.
    EXPECT_EQ(*util::read_file(config_file()),
              "{\n"
              "  \"backends\": {},\n"
              "  \"defaults\": {\n"
              "    \"backend\": \"openrouter\",\n"
              "    \"judge_backend\": null,\n"
              "    \"judge_model\": \"openai/gpt-oss-20b\"\n"
              "  },\n"
              "  \"platform\": {\n"
              "    \"url\": \"" +
                  std::string(util::PLATFORM_API_URL) +
                  "\",\n"
                  "    \"api_key\": \"pk-1\"\n"
                  "  }\n"
                  "}");
}

TEST_F(ConfigTest, SaveIsOwnerOnlyAndKeepsNonAsciiAndOrder) {
    write_config("{}");
    // Starts from a mode readable by others, so the 0600 below must come from the save and not
    // from how the file was created.
    chmod(config_file().c_str(), 0644);
    Config config = Config::load();
    config.platform.api_key = "clé";
    // No save() is called in this test: the setter writes the file, and the platform key set just
    // before goes with it.
    config.set_backend_config("ollama", {std::nullopt, "http://h:1"});
    config.set_backend_config("anthropic", {"k", std::nullopt});
    struct stat st {};
    ASSERT_EQ(stat(config_file().c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string text = *util::read_file(config_file());
    EXPECT_NE(text.find("\"api_key\": \"clé\""), std::string::npos);
    // Entries keep the order in which they were added; alphabetical order would put "anthropic"
    // first.
    EXPECT_LT(text.find("\"ollama\""), text.find("\"anthropic\""));
    EXPECT_NE(text.back(), '\n');

    Config again = Config::load();
    ASSERT_EQ(again.backends.size(), 2u);
    EXPECT_EQ(again.backends[0].first, "ollama");
    EXPECT_EQ(again.get_backend_config("ollama").base_url, "http://h:1");
}

TEST_F(ConfigTest, SavingThroughASymlinkWritesItsTargetOwnerOnly) {
    // Dotfiles kept elsewhere and linked in.
    const auto kept = home_.path() / "dotfiles" / "olb.json";
    std::filesystem::create_directories(kept.parent_path());
    std::ofstream(kept) << "{}";
    chmod(kept.c_str(), 0644);
    std::filesystem::create_directories(config_file().parent_path());
    std::filesystem::create_symlink(kept, config_file());

    Config config = Config::load();
    config.platform.api_key = "secret";
    config.save();

    // Writing a new file and renaming it over config.json itself would replace the link and leave
    // the target with its old content.
    EXPECT_TRUE(std::filesystem::is_symlink(config_file()));
    EXPECT_NE(util::read_file(kept)->find("\"secret\""), std::string::npos);
    struct stat st {};
    // The mode is checked on the target, which started as 0644, since that is where the key ends
    // up.
    ASSERT_EQ(stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Config::load().platform.api_key, "secret");
}

TEST_F(ConfigTest, SetBackendConfigReplacesWithoutMerging) {
    Config config = Config::load();
    config.set_backend_config("lmstudio", {std::nullopt, "http://x:1/v1"});
    // The second call passes no address, and the one from the first call must vanish: an entry is
    // replaced as a whole. Reading it back through a fresh load checks the file too.
    config.set_backend_config("lmstudio", {"key", std::nullopt});
    auto entry = Config::load().get_backend_config("lmstudio");
    EXPECT_EQ(entry.api_key, "key");
    EXPECT_FALSE(entry.base_url);
}

TEST_F(ConfigTest, GetBackendConfigDoesNotAddEntries) {
    Config config = Config::load();
    // An unknown name gives an entry with both members empty. The save that follows would reveal
    // an entry added by the lookup, since "backends" would no longer be empty.
    auto entry = config.get_backend_config("ollama");
    EXPECT_FALSE(entry.api_key);
    EXPECT_FALSE(entry.base_url);
    config.save();
    EXPECT_NE(util::read_file(config_file())->find("\"backends\": {}"), std::string::npos);
}

// A key counts as configured if anything but whitespace is in it, so " k " does and " \t " does
// not. Backend names are matched with their exact case.
TEST(ConfigKeys, ConfiguredMeansNonBlank) {
    EXPECT_FALSE(key_configured(std::nullopt));
    EXPECT_FALSE(key_configured(""));
    EXPECT_FALSE(key_configured(" \t "));
    EXPECT_TRUE(key_configured(" k "));
    EXPECT_TRUE(is_cloud_backend("openai"));
    EXPECT_FALSE(is_cloud_backend("OpenAI"));
    EXPECT_FALSE(is_cloud_backend("ollama"));
}

}  // namespace
}  // namespace olb::config
