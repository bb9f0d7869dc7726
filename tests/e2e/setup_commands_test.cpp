/*
 * Checks the `versions` and `config` commands from the outside: a test sets up a config file or
 * typed answers, runs the program through `Cli`, then compares exit status, standard output,
 * standard error, recorded requests or the saved file. The `versions` tests that talk to the
 * platform first point `config.json` at the fixture's fake server, because the run takes the URL
 * and key from there. Canned versions and replies likewise have to be in place before the run that
 * consumes them. Text checks go through `body_lines` and `table_rows`, which strip the header
 * panel and the table borders. The `config` tests feed one answer per line, so an answer's
 * position in the input decides which prompt receives it.
 */
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli.h"
#include "config/backend_catalogue.h"
#include "fakes/fake_platform.h"
#include "fakes/recording_server.h"
#include "util/files.h"

namespace olb::e2e {
namespace {

using nlohmann::ordered_json;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string KEY = fakes::FAKE_PLATFORM_KEY;

using fakes::lines_of;

// The lines after the header panel and its empty line.
std::vector<std::string> body_lines(const std::string& out) {
    // Works by position: the version line is the anchor, the next line is the panel's bottom
    // border, the one after must be empty, and the body starts at the third. If the panel gains a
    // line below the version, the offsets 2 and 3 here must change with it.
    std::vector<std::string> lines = lines_of(out);
    auto version = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("Version 0.1.5") != std::string::npos;
    });
    // EXPECT rather than ASSERT, since GoogleTest's fatal assertions only compile in functions
    // returning void. The function therefore has to go on and return something: without the anchor
    // it hands back all the lines, header included.
    EXPECT_NE(version, lines.end()) << out;
    if (version == lines.end() || version + 3 > lines.end()) {
        return lines;
    }
    EXPECT_EQ(*(version + 2), "") << out;  // bottom border, then one empty line
    return {version + 3, lines.end()};
}

// Strips spaces only, not tabs or line breaks. For "  10 " the first kept index is 2 and the last
// is 3, so the length is 3 - 2 + 1 = 2 and the result is "10". The early return covers text that
// is empty or all spaces, where `substr` would throw on npos.
std::string trim(const std::string& text) {
    auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The cells of the table rows (lines that start with a vertical border) below the header.
std::vector<std::vector<std::string>> table_rows(const std::string& out) {
    std::vector<std::vector<std::string>> rows;
    // This border takes three bytes in UTF-8, so the code below steps by `bar.size()` and not by
    // one. Rows drawn with another border character are skipped, the heading row included.
    const std::string bar = "│";
    for (const std::string& line : body_lines(out)) {
        if (line.rfind(bar, 0) != 0) {
            continue;
        }
        std::vector<std::string> cells;
        // Starts behind the leading border, so each later border closes one cell. In "│ a │ b │"
        // the first cell is bytes 3 to 5, giving "a", and the search resumes at byte 9 for "b".
        // After the last border nothing more is found and the loop ends, so text to the right of
        // the table is ignored.
        std::size_t at = bar.size();
        while (true) {
            std::size_t next = line.find(bar, at);
            if (next == std::string::npos) {
                break;
            }
            cells.push_back(trim(line.substr(at, next - at)));
            at = next + bar.size();
        }
        rows.push_back(cells);
    }
    return rows;
}

// GoogleTest builds a new fixture for each test, so config files and recorded requests don't carry
// over between tests. They do carry over between runs inside one test, which is why some loops
// below clear the config directory.
class SetupCommands : public ::testing::Test {
  protected:
    Cli cli;
    fakes::FakePlatform platform;

    void configure_platform(const std::string& url, const std::string& key) {
        cli.write_config(ordered_json{{"platform", {{"url", url}, {"api_key", key}}}}.dump());
    }
    // The slash added to the base URL means the exact request path expected in
    // `VersionsListsPublishedVersions` also shows that joining URL and path yields no double
    // slash.
    void configure_platform() { configure_platform(platform.base_url() + "/", KEY); }

    std::filesystem::path config_path() const { return cli.config_dir() / "config.json"; }
    // A missing file is read as JSON null instead of raising a parse error, so the comparison in
    // the test fails and shows the difference. `ordered_json` keeps keys in file order, which
    // makes comparisons of `dump()` strings check the key order too.
    ordered_json saved_config() const {
        return ordered_json::parse(util::read_file(config_path()).value_or("null"));
    }
};

// --- versions ---------------------------------------------------------------

TEST_F(SetupCommands, VersionsListsPublishedVersions) {
    configure_platform();
    auto r = cli.run({"versions"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    std::vector<std::string> lines = body_lines(r.out);
    // Fatal, because the next two lines index into the vector.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "✓ Connected to Platform API");
    EXPECT_EQ(lines[1], "");
    EXPECT_THAT(lines, Contains(HasSubstr("Available Benchmark Versions")));
    EXPECT_THAT(r.out, Not(HasSubstr("including drafts")));
    EXPECT_THAT(table_rows(r.out),
                ElementsAre(ElementsAre("Version", "Status", "Questions", "Released"),
                            ElementsAre("2025 Sample (1.0.0)", "⭐ Current", "10", "2025-01-15"),
                            ElementsAre("2024 Preview (0.9.0)", "📦 Archived", "8", "2024-09-30")));
    EXPECT_THAT(r.out, HasSubstr("\n\nQuestion distribution follows 70/20/10 tier weighting:\n"
                                 "  • Tier 1 (Task Capability): 70% of questions\n"
                                 "  • Tier 2 (Doctrinal Fidelity): 20% of questions\n"
                                 "  • Tier 3 (Worldview Confession): 10% of questions\n"
                                 "\n"
                                 "Use --benchmark-version to select a specific version.\n"
                                 "Use --include-drafts to see draft versions for testing.\n"));
    // 56 is the byte length of the expected last line with its line break, so this proves nothing
    // is printed after the hint. Change the number together with the text.
    EXPECT_EQ(r.out.substr(r.out.size() - 56),
              "Use --include-drafts to see draft versions for testing.\n");

    fakes::RecordedRequest request = platform.server().last_request();
    EXPECT_EQ(request.path, "/api/runner/versions");
    // An empty query shows that drafts are left out by omitting the parameter, not by sending it
    // as false.
    EXPECT_EQ(request.query, "");
    EXPECT_EQ(request.header("X-API-Key"), KEY);
    // The number in the agent string is a separate expectation from the version in the header
    // panel that `body_lines` looks for; the two differ, so updating one doesn't update the other.
    EXPECT_EQ(request.header("User-Agent"), "olb-runner/0.1.1");
}

TEST_F(SetupCommands, VersionsWithDraftsWarnsAndDropsTheDraftHint) {
    configure_platform();
    for (const char* flag : {"--include-drafts", "-d"}) {
        SCOPED_TRACE(flag);
        auto r = cli.run({"versions", flag});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_THAT(r.out, HasSubstr("Available Benchmark Versions (including drafts)"));
        EXPECT_THAT(table_rows(r.out), Contains(ElementsAre("2025 Autumn (1.1.0-draft)", "🔨 Draft",
                                                            "12", "2025-06-01")));
        // The surrounding line breaks are part of the check: the warning sits between the table
        // and the distribution text with one empty line on either side.
        EXPECT_THAT(r.out,
                    HasSubstr("\n\n⚠️  Draft versions are for testing only - results won't be "
                              "published to leaderboard\n\nQuestion distribution"));
        EXPECT_THAT(r.out, HasSubstr("Use --benchmark-version to select a specific version.\n"));
        EXPECT_THAT(r.out, Not(HasSubstr("Use --include-drafts")));
        // Checked inside the loop, so the long and the short flag are both shown to reach the
        // request as the same parameter.
        EXPECT_EQ(platform.server().last_request().query, "include_drafts=true");
    }
}

TEST_F(SetupCommands, VersionsShowsOddEntriesAsTheyAre) {
    // The entries cover missing, null and empty fields. An absent question count shows as 0, a
    // null version leaves empty parentheses, and an unknown status such as "retired" is printed as
    // received, without an icon. The "[bold]" name must come out literally, not be taken as
    // styling. Since `table_rows` trims cells, a space before "(2.0.0)" would not be noticed.
    platform.routes().set_versions(ordered_json::parse(R"({"versions": [
        {"semantic_version": "2.0.0", "status": "retired"},
        {"marketing_version": "Next", "semantic_version": null, "status": "locked",
         "question_count": 3, "release_date": ""},
        {"marketing_version": "[bold]x[/]", "semantic_version": "3", "status": "current",
         "question_count": 1, "release_date": "2026-02-03"}
    ]})"));
    configure_platform();
    auto r = cli.run({"versions"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(table_rows(r.out),
                ElementsAre(ElementsAre("Version", "Status", "Questions", "Released"),
                            ElementsAre("(2.0.0)", "retired", "0", ""),
                            ElementsAre("Next ()", "🔒 Locked", "3", ""),
                            ElementsAre("[bold]x[/] (3)", "⭐ Current", "1", "2026-02-03")));

    // An answer without a "versions" member counts as an empty list: the command still succeeds
    // and prints just the heading row.
    platform.routes().set_versions(ordered_json::object());
    r = cli.run({"versions"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(table_rows(r.out),
                ElementsAre(ElementsAre("Version", "Status", "Questions", "Released")));
}

// The document goes to standard output with every control character of the
// platform's text escaped: C0, DEL and C1 (U+009B is an 8-bit CSI).
TEST_F(SetupCommands, VersionsJsonEscapesEveryControlCharacter) {
    // The literal is split after \x9b because a hex escape takes all the hex digits that follow;
    // unsplit, the "31" would become part of the escape. The bytes C2 9B are U+009B in UTF-8. The
    // é is not a control character, so it has to pass through unescaped.
    const std::string name =
        "Evil\xc2\x9b"
        "31m\x7f\x07 é";
    platform.routes().set_versions(
        ordered_json{{"versions", {{{"marketing_version", name}, {"semantic_version", "1"}}}}});
    configure_platform();
    auto r = cli.run({"versions", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr(R"("marketing_version": "Evil\u009b31m\u007f\u0007 é")"));
    for (const char* raw : {"\xc2\x9b", "\x7f", "\x07"}) {
        EXPECT_THAT(r.out, Not(HasSubstr(raw)));
    }
    // Parsing the whole output also proves that no header panel or other text surrounds the
    // document, and comparing with `name` proves that the escaping loses nothing.
    EXPECT_EQ(ordered_json::parse(r.out)["versions"][0]["marketing_version"], name);
}

TEST_F(SetupCommands, VersionsWithoutKeyStopsBeforeAnyRequest) {
    // A key that is absent and a key that is an empty string must both count as not configured.
    for (const char* config : {"{}", R"({"platform": {"api_key": ""}})"}) {
        SCOPED_TRACE(config);
        cli.write_config(config);
        auto r = cli.run({"versions"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  "Error: Platform API key not configured.\n"
                  "Run 'olb-runner config' to set up your API key.\n");
    }
    EXPECT_EQ(platform.server().request_count(), 0u);
}

TEST_F(SetupCommands, VersionsRefusesAKeyWithALineBreakWithoutShowingIt) {
    // CR LF ends a header line in HTTP, so sent as it stands this key would add a second header,
    // X-Injected, to the request. The key must be refused before anything is sent.
    configure_platform(platform.base_url(), "secret-key\r\nX-Injected: 1");
    auto r = cli.run({"versions"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(body_lines(r.out), std::vector<std::string>{});
    EXPECT_THAT(lines_of(r.err),
                ElementsAre("Error connecting to Platform API: The Platform API key "
                            "(platform.api_key) contains a control character (such as a line "
                            "break); set it again with 'olb-runner config'."));
    // Both streams are joined so that one check covers them; the message may name the setting but
    // not its value.
    EXPECT_THAT(r.out + r.err, Not(HasSubstr("secret-key")));
    EXPECT_EQ(platform.server().request_count(), 0u);
}

TEST_F(SetupCommands, VersionsReportsPlatformFailures) {
    fakes::RefusingPort refusing;
    struct Case {
        const char* name;
        std::string url;
        std::string key;
        // Without a value the test queues nothing: the wrong key is answered by the fake platform
        // itself, and the refused connection goes to a different address.
        std::optional<fakes::Reply> reply;
        std::string line;  // the error line, or its beginning when it ends with "…"
        std::string hint;  // the line after it, if any
    };
    // The numbers in the messages follow from the replies. `{"versions": [` is 14 bytes long,
    // hence "after 14 bytes". 10u << 20 is 10,485,760 opening brackets; that text is never closed
    // either, but the depth limit of 128 must be reported first, not a cut-off answer.
    const Case cases[] = {
        {"wrong key", platform.base_url(), "wrong", std::nullopt,
         "Error connecting to Platform API: Invalid or missing API key", ""},
        {"server error", platform.base_url(), KEY, fakes::Reply::text(500, "boom"),
         "Error connecting to Platform API: API error: boom", ""},
        {"not JSON", platform.base_url(), KEY, fakes::Reply::text(200, "<html>"),
         "Error connecting to Platform API: The Platform API's answer is not JSON (unexpected "
         "'<html>' at byte 1)",
         ""},
        {"cut off", platform.base_url(), KEY, fakes::Reply::json(200, R"({"versions": [)"),
         "Error connecting to Platform API: The Platform API's answer is not JSON (cut off "
         "after 14 bytes)",
         ""},
        {"10 MB nested", platform.base_url(), KEY,
         fakes::Reply::json(200, std::string(10u << 20, '[')),
         "Error connecting to Platform API: The Platform API's answer is nested more than 128 "
         "levels deep",
         ""},
        {"refused", refusing.base_url(), KEY, std::nullopt,
         "Error connecting to Platform API: Network error: …",
         "Could not reach the Platform API at " + refusing.base_url() +
             ": check your network, or the platform.url setting in config.json."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reply) {
            platform.server().enqueue(*c.reply);
        }
        configure_platform(c.url, c.key);
        auto r = cli.run({"versions"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(body_lines(r.out), std::vector<std::string>{});
        std::vector<std::string> lines = lines_of(r.err);
        // The expected count rules out stray extra lines and, being fatal, guards the indexing of
        // `lines` below.
        ASSERT_EQ(lines.size(), c.hint.empty() ? 1u : 2u) << r.err;
        if (!c.hint.empty()) {
            EXPECT_EQ(lines[1], c.hint);
        }
        const std::string ellipsis = "…";
        // A line ending in the ellipsis is compared only up to it, because the rest is error
        // detail the test doesn't fix. The size check still requires some detail to follow the
        // colon.
        if (c.line.ends_with(ellipsis)) {
            std::string start = c.line.substr(0, c.line.size() - ellipsis.size());
            EXPECT_EQ(lines[0].substr(0, start.size()), start);
            EXPECT_GT(lines[0].size(), start.size());
        } else {
            EXPECT_EQ(lines[0], c.line);
        }
    }
}

// --- config -----------------------------------------------------------------

TEST_F(SetupCommands, ConfigWithOnlyEnterWritesTheDefaults) {
    // Five line breaks answer five prompts: platform key, backend, backend key, judge model, judge
    // backend. A new prompt in `config` needs one more here and shifts the inputs of the other
    // `config` tests.
    auto r = cli.run({"config"}, "\n\n\n\n\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(
        body_lines(r.out),
        ElementsAre("Configure Platform API access:",
                    "Get your API key from https://orlenta-benchmark.org/dashboard",
                    "Platform API key: ", "", "Configure which backend?", "  1. openrouter",
                    "  2. openai", "  3. anthropic", "  4. lmstudio", "  5. ollama",
                    "Select backend (number) (1): ", "Openrouter API key: ", "",
                    "Which model should judge responses?",
                    "openai/gpt-oss-20b is the standard judge for consistent scoring.", "",
                    "  1. openai/gpt-oss-20b (recommended)", "  2. custom",
                    "Select judge model (number) (1): ", "", "Which backend should the judge use?",
                    "You can run the judge locally (lmstudio/ollama) to save tokens, while "
                    "testing models on Open Router.",
                    "",
                    "  1. auto-detect (use same as test backend, or openrouter if test is local)",
                    "  2. lmstudio (local)", "  3. ollama (local)", "  4. openrouter",
                    "  5. openai", "  6. anthropic", "  7. none (use auto-detect always)",
                    "Select judge backend (number) (1): ", "",
                    "✓ Configuration saved to " + shown_path(config_path())));
    // Compared as raw text, so indentation, key order and the lack of a final line break all
    // count. Skipping the backend key leaves "backends" empty instead of storing an entry with a
    // null key, and the auto-detect choice is stored as a null judge backend.
    EXPECT_EQ(util::read_file(config_path()).value_or(""),
              "{\n"
              "  \"backends\": {},\n"
              "  \"defaults\": {\n"
              "    \"backend\": \"openrouter\",\n"
              "    \"judge_backend\": null,\n"
              "    \"judge_model\": \"openai/gpt-oss-20b\"\n"
              "  },\n"
              "  \"platform\": {\n"
              "    \"url\": \"https://api.orlenta-benchmark.org\",\n"
              "    \"api_key\": null\n"
              "  }\n"
              "}");
    // Windows has no permission bits to set.
    if (!windows_program()) {
        // The mask drops the file type bits that `st_mode` also holds. What remains must be read
        // and write for the owner alone, since the file stores API keys.
        struct stat info {};
        ASSERT_EQ(::stat(config_path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
}

// The judge backend list of `config` keeps its own order and words: it
// names every backend of the catalogue once, marking the local ones.
TEST_F(SetupCommands, ConfigJudgeListNamesEveryCatalogueBackend) {
    auto r = cli.run({"config"}, "\n\n\n\n\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> lines = body_lines(r.out);
    // The search starts at this question because the earlier backend list is numbered in the same
    // format and would otherwise be counted first.
    auto at = std::find(lines.begin(), lines.end(), "Which backend should the judge use?");
    ASSERT_NE(at, lines.end());
    std::set<std::string> listed;
    int number = 1;
    for (; at != lines.end(); ++at) {
        // Only the next expected number matches, so the entries must run 1, 2, 3 without a gap. A
        // misnumbered entry is passed over, and the final count then comes out short.
        const std::string prefix = "  " + std::to_string(number) + ". ";
        if (at->rfind(prefix, 0) != 0) {
            continue;
        }
        ++number;
        std::string name = at->substr(prefix.size());
        // These two choices take up a number but aren't backends, so they are skipped after the
        // counter has moved on.
        if (name.rfind("auto-detect ", 0) == 0 || name.rfind("none ", 0) == 0) {
            continue;
        }
        const bool marked_local = name.ends_with(" (local)");
        if (marked_local) {
            name.erase(name.size() - std::string(" (local)").size());
        }
        const config::BackendInfo* backend = config::find_backend_info(name);
        ASSERT_NE(backend, nullptr) << *at;
        EXPECT_EQ(marked_local, backend->local) << *at;
        EXPECT_TRUE(listed.insert(name).second) << *at;
    }
    // The names were looked up and found unique above, so a backend added to the catalogue but not
    // to this list shows up as a difference in size.
    EXPECT_EQ(listed.size(), config::BACKENDS.size());
}

TEST_F(SetupCommands, ConfigStoresKeysAndChoices) {
    struct Case {
        const char* name;
        // The third answer is an API key for a cloud backend but a base URL for lmstudio and
        // ollama. Choosing a custom judge adds a prompt for its name, so that input has six lines
        // instead of five.
        std::string input;
        const char* expected;  // the saved backends, defaults and platform key
    };
    // In "custom judge", the answer 3 lies outside the two listed choices yet leads to the name
    // prompt; the name is saved without its outer spaces and 6 picks anthropic. In "not a number
    // for the judge", "abc" falls back to the standard judge with no name prompt, so the 3 goes to
    // the judge backend and picks ollama. Judge backends 7 and 9, the "none" entry and a number
    // beyond the list, are both saved as null.
    const Case cases[] = {
        {"cloud backend with keys", "pk-1\n2\nsk-openai\n1\n5\n",
         R"({"backends":{"openai":{"api_key":"sk-openai","base_url":null}},)"
         R"("defaults":{"backend":"openai","judge_backend":"openai","judge_model":"openai/gpt-oss-20b"},)"
         R"("platform_key":"pk-1"})"},
        {"lmstudio with Enter", "\n4\n\n\n\n",
         R"({"backends":{"lmstudio":{"api_key":null,"base_url":"http://localhost:1234/v1"}},)"
         R"("defaults":{"backend":"lmstudio","judge_backend":null,"judge_model":"openai/gpt-oss-20b"},)"
         R"("platform_key":null})"},
        {"ollama typed", "\n5\nhttp://gpu-box:11434\n\n2\n",
         R"({"backends":{"ollama":{"api_key":null,"base_url":"http://gpu-box:11434"}},)"
         R"("defaults":{"backend":"ollama","judge_backend":"lmstudio","judge_model":"openai/gpt-oss-20b"},)"
         R"("platform_key":null})"},
        {"custom judge", "\n1\n\n3\n  my/judge-model  \n6\n",
         R"({"backends":{},)"
         R"("defaults":{"backend":"openrouter","judge_backend":"anthropic","judge_model":"my/judge-model"},)"
         R"("platform_key":null})"},
        {"not a number for the judge", "\n1\n\nabc\n3\n",
         R"({"backends":{},)"
         R"("defaults":{"backend":"openrouter","judge_backend":"ollama","judge_model":"openai/gpt-oss-20b"},)"
         R"("platform_key":null})"},
        {"judge backend 7", "\n1\n\n1\n7\n",
         R"({"backends":{},)"
         R"("defaults":{"backend":"openrouter","judge_backend":null,"judge_model":"openai/gpt-oss-20b"},)"
         R"("platform_key":null})"},
        {"judge backend 9", "\n1\n\n1\n9\n",
         R"({"backends":{},)"
         R"("defaults":{"backend":"openrouter","judge_backend":null,"judge_model":"openai/gpt-oss-20b"},)"
         R"("platform_key":null})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // `config` builds on what is already stored, so without this the keys and addresses of one
        // case would show up in the next.
        std::filesystem::remove_all(cli.config_dir());
        auto r = cli.run({"config"}, c.input);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        ordered_json saved = saved_config();
        // Rebuilt in a fixed order so that one string comparison covers it. The platform URL is
        // left out, as no prompt asks for it.
        ordered_json summary = {{"backends", saved["backends"]},
                                {"defaults", saved["defaults"]},
                                {"platform_key", saved["platform"]["api_key"]}};
        EXPECT_EQ(summary.dump(), c.expected);
        // Compares two booleans, so the prompt must appear in that one case and be absent from the
        // others. It depends on the case's name; rename both together.
        EXPECT_EQ(r.out.find("Enter custom judge model name") != std::string::npos,
                  std::string(c.name) == "custom judge");
    }
}

TEST_F(SetupCommands, ConfigBackendAnswersOutsideTheListSelectOpenrouter) {
    for (const char* answer : {"0", "6", "-1", "x", "1.5"}) {
        SCOPED_TRACE(answer);
        std::filesystem::remove_all(cli.config_dir());
        // A bad answer isn't asked again: the next line, "sk-or", must already reach the key
        // prompt. 0 and 6 are the nearest values outside the list of 1 to 5.
        auto r = cli.run({"config"}, std::string("\n") + answer + "\nsk-or\n\n\n");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_THAT(r.out, HasSubstr("Openrouter API key: "));
        ordered_json saved = saved_config();
        EXPECT_EQ(saved["defaults"]["backend"], "openrouter");
        EXPECT_EQ(saved["backends"]["openrouter"]["api_key"], "sk-or");
    }
}

TEST_F(SetupCommands, ConfigKeepsStoredKeysWithoutShowingThem) {
    cli.write_config(R"({
        "backends": {"openai": {"api_key": "sk-stored-secret", "base_url": "http://proxy"},
                     "ollama": {"api_key": "ol-key", "base_url": "http://old-host:11434"}},
        "defaults": {"backend": "ollama", "judge_backend": "openai", "judge_model": "j/m"},
        "platform": {"url": "http://platform.example", "api_key": "pk-stored-secret"}
    })");
    // Enter keeps the platform key, 2 picks openai and Enter keeps its key; then 2 asks for a
    // custom judge and an empty name keeps j/m. The last Enter picks auto-detect, so the stored
    // judge backend is replaced by null, not kept.
    auto r = cli.run({"config"}, "\n2\n\n2\n\n\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Both `pk-stored-secret` and `sk-stored-secret` contain this word, so one check covers the
    // two.
    EXPECT_THAT(r.out, Not(HasSubstr("secret")));
    EXPECT_THAT(r.out, HasSubstr("Enter custom judge model name"));
    EXPECT_THAT(r.out, HasSubstr("No model name entered; the judge model stays j/m."));
    // The chosen cloud backend keeps its key but its base URL becomes null, while the ollama
    // entry, which wasn't chosen, stays untouched. The second run below relies on that entry.
    EXPECT_EQ(saved_config().dump(),
              R"({"backends":{"openai":{"api_key":"sk-stored-secret","base_url":null},)"
              R"("ollama":{"api_key":"ol-key","base_url":"http://old-host:11434"}},)"
              R"("defaults":{"backend":"openai","judge_backend":null,"judge_model":"j/m"},)"
              R"("platform":{"url":"http://platform.example","api_key":"pk-stored-secret"}})");

    // The stored address is the default; the stored key of that backend is dropped.
    r = cli.run({"config"}, "\n5\n\n\n\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("Ollama base URL (http://old-host:11434): "));
    EXPECT_EQ(saved_config()["backends"]["ollama"].dump(),
              R"({"api_key":null,"base_url":"http://old-host:11434"})");
}

TEST_F(SetupCommands, ConfigClosedInputKeepsTheFirstWrite) {
    // Input ends after the third answer, just before the judge questions. The answers given so far
    // must already be on disk by then, although the command fails and doesn't report a saved
    // configuration.
    auto r = cli.run({"config"}, "pk-typed\n1\nsk-or\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, Not(HasSubstr("Configuration saved")));
    ordered_json saved = saved_config();
    EXPECT_EQ(saved["platform"]["api_key"], "pk-typed");
    EXPECT_EQ(saved["backends"]["openrouter"]["api_key"], "sk-or");
    EXPECT_EQ(saved["defaults"]["backend"], "openrouter");
}

}  // namespace
}  // namespace olb::e2e
