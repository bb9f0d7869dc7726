/*
 * Runs the configuration dialogues of the menu on scripted answers and compares what they print
 * and what they leave on disk. Each call gets its whole input through io(), one line per prompt,
 * usually with a last empty line for "Press Enter to continue"; the output checks then look at
 * that call alone. Settings are put in place with store() and read back with saved() or
 * config_text(), where an absent text means that no file was written. The second fixture does the
 * same for the results database, with real runs, locks and open connections around the reset.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "config/backend_catalogue.h"
#include "config/paths.h"
#include "menu/screens.h"
#include "menu_env.h"
#include "store/database_keepalive.h"
#include "store/results_db.h"
#include "store/run_lock.h"

namespace olb::menu::testing {
namespace {

namespace fs = std::filesystem;

class ConfigDialogsTest : public MenuTest {};

// An empty answer keeps the stored key and, when there is none, must not create a file. The
// printed line tells the two outcomes apart, since "stored-key" in the file alone would not show
// whether it was saved again.
TEST_F(ConfigDialogsTest, PlatformKeyAnswers) {
    struct Case {
        std::optional<std::string> stored;
        std::string answer;
        std::optional<std::string> expected;  // nullopt: the file is not written
        std::string line;
    };
    const Case cases[] = {
        {std::nullopt, "typed-key", "typed-key", "✓ Platform API key saved"},
        {std::nullopt, "", std::nullopt, "No changes made"},
        {"stored-key", "", "stored-key", "No changes made"},
        {"stored-key", "typed-key", "typed-key", "✓ Platform API key saved"},
    };
    for (const Case& c : cases) {
        // The first case writes a file, and the second expects none, so every case has to start
        // without one.
        fs::remove(config_file());
        if (c.stored) {
            config::Config config;
            config.platform.api_key = c.stored;
            store(config);
        }
        // The first line break ends the answer and the second answers the closing pause.
        configure_platform_key(io(c.answer + "\n\n"));
        if (c.expected) {
            EXPECT_EQ(saved()["platform"]["api_key"], *c.expected) << c.answer;
        } else {
            EXPECT_FALSE(config_text()) << c.answer;
        }
        EXPECT_EQ(lines(), (std::vector<std::string>{
                               "",
                               "Get your API key from: https://orlenta-benchmark.org/dashboard",
                               "",
                               "Platform API key: ",
                               c.line,
                               "",
                               "Press Enter to continue: ",
                           }));
    }
}

TEST_F(ConfigDialogsTest, BackendTableShowsStatusWithoutKeys) {
    config::Config config;
    config.defaults.backend = "anthropic";
    config.backends.push_back({"openai", {"secret-openai", std::nullopt}});
    config.backends.push_back({"lmstudio", {std::nullopt, "http://box:1234/v1"}});
    // A key of three blanks: the entry exists but holds no usable key. The table therefore says
    // "not configured", while the view, which lists the entries of the file, says "configured" and
    // not "API key set".
    config.backends.push_back({"openrouter", {"   ", std::nullopt}});
    store(config);

    // Row 0 does not exist, so the dialogue prints its table and ends without a pause; one line of
    // input is enough.
    configure_backend(io("0\n"));
    for (const char* line : {
             "1 | openrouter | not configured",
             "2 | openai | API key set",
             "3 | anthropic ← default | not configured",
             "4 | lmstudio | http://box:1234/v1",
             "5 | ollama | default URL",
         }) {
        EXPECT_TRUE(has_line(line)) << line;
    }
    // The stored key starts with "secret", so this finds the key even if only its beginning were
    // printed.
    EXPECT_EQ(printed().find("secret"), std::string::npos);

    // The configuration view agrees: a key of blanks is no key.
    view_config(io("\n"));
    EXPECT_TRUE(has_line("  openai: API key set"));
    EXPECT_TRUE(has_line("  openrouter: configured"));
}

// The run settings get a row each under Defaults only when they differ
// from their defaults; an ignored value of the file is named above.
TEST_F(ConfigDialogsTest, ViewShowsTheRunSettingsThatAreNotDefaults) {
    // There is no file yet, so all three settings have their defaults and none may get a row.
    view_config(io("\n"));
    for (const char* label : {"Concurrency", "Retries", "Max consecutive errors"}) {
        EXPECT_EQ(printed().find(label), std::string::npos) << label;
    }

    config::Config config;
    config.defaults.concurrency = 8;
    config.defaults.max_consecutive_errors = 0;
    store(config);
    view_config(io("\n"));
    const std::vector<std::string> shown = lines();
    // The Judge Backend row is the anchor: the run settings follow it directly. With concurrency 8
    // and errors 0 the next two rows are exactly those, as retries is still at its default and
    // leaves no gap.
    const auto judge = std::find(shown.begin(), shown.end(), "  Judge Backend: auto-detect");
    ASSERT_NE(judge, shown.end()) << printed();
    EXPECT_EQ(std::vector<std::string>(judge + 1, judge + 3),
              (std::vector<std::string>{"  Concurrency: 8", "  Max consecutive errors: 0"}));
    EXPECT_EQ(printed().find("Retries"), std::string::npos);

    std::string text = *config_text();
    // The text searched for is 16 characters long, so the replacement swaps the number 8 for true
    // and leaves the rest of the JSON valid. Only this value is then ignored; the one for
    // consecutive errors must still be shown.
    text.replace(text.find("\"concurrency\": 8"), 16, "\"concurrency\": true");
    util::write_file_atomic(config_file(), text, 0600);
    view_config(io("\n"));
    EXPECT_TRUE(
        has_line("Ignoring defaults.concurrency in config.json: expected a whole number "
                 "from 1 to 64."));
    EXPECT_FALSE(has_line("  Concurrency: 8"));
    EXPECT_TRUE(has_line("  Max consecutive errors: 0"));
}

// The Run Settings dialogue asks the three settings with their values as
// defaults; an answer outside a setting's range is refused as the command
// line refuses it and asked again; every other field of the file is kept.
TEST_F(ConfigDialogsTest, RunSettingsAnswers) {
    config::Config config;
    config.platform.api_key = "platform-secret";
    // Only retries is stored, so its prompt offers 2 while the other two offer the built-in 1 and
    // 5.
    config.defaults.retries = 2;
    store(config);
    // Seven answers: 0, 65 and "four" are refused and concurrency is asked again each time, " 8 "
    // is taken without its blanks, the empty line keeps retries at 2, 0 is a valid limit for
    // errors, and the last line ends the pause.
    configure_run_settings(io("0\n65\nfour\n 8 \n\n0\n\n"));
    EXPECT_EQ(saved()["defaults"]["concurrency"], 8);
    EXPECT_EQ(saved()["defaults"]["retries"], 2);
    EXPECT_EQ(saved()["defaults"]["max_consecutive_errors"], 0);
    EXPECT_EQ(saved()["platform"]["api_key"], "platform-secret");
    const std::vector<std::string> expected = {
        "",
        "Run Settings",
        "Every run uses these unless its command gives its own (--concurrency, --retries, "
        "--max-consecutive-errors).",
        "",
        "Questions in flight at once, 1 to 64 (1): ",
        "Invalid value '0' for --concurrency: expected a whole number from 1 to 64.",
        "Questions in flight at once, 1 to 64 (1): ",
        "Invalid value '65' for --concurrency: expected a whole number from 1 to 64.",
        "Questions in flight at once, 1 to 64 (1): ",
        "Invalid value 'four' for --concurrency: expected a whole number.",
        "Questions in flight at once, 1 to 64 (1): ",
        "Retries of a call that failed for a passing reason, 0 to 10 (2): ",
        "Failed questions in a row that stop a run, 0 to 1000 (0: never) (5): ",
        "✓ Run settings saved to " + config_file().string(),
        "",
        "Press Enter to continue: ",
    };
    EXPECT_EQ(lines(), expected);

    // Enter three times keeps every value and writes nothing.
    const std::string before = *config_text();
    // Three empty answers for the three questions and one for the pause. The prompts now offer the
    // saved 8, 2 and 0, so a dialogue that fell back to the built-in defaults would change the
    // file.
    configure_run_settings(io("\n\n\n\n"));
    EXPECT_TRUE(has_line("No changes made"));
    EXPECT_EQ(*config_text(), before);
}

// The table has five rows, so 6 is the first number past its end; 0 and -1 lie below it, and the
// other two answers are not whole numbers. Enter is not among them because it takes row 1.
TEST_F(ConfigDialogsTest, BackendChoicesOutsideTheTableEndSilently) {
    config::Config config;
    config.backends.push_back({"openai", {"k", std::nullopt}});
    store(config);
    // The stored entry makes sure a file exists, so the comparison below covers its full text and
    // not just its absence.
    const std::string before = *config_text();
    for (const char* answer : {"0", "6", "word", "-1", "1.5"}) {
        configure_backend(io(std::string(answer) + "\n"));
        const std::string out = printed();
        const std::string prompt = "Select backend to configure (1): \n";
        // Guards the subtraction below: with output shorter than the prompt, the unsigned
        // difference would wrap round and substr would throw.
        ASSERT_GE(out.size(), prompt.size()) << answer;
        // Output that ends with the prompt proves that neither an error line nor the closing pause
        // followed it.
        EXPECT_EQ(out.substr(out.size() - prompt.size()), prompt) << answer;
        EXPECT_EQ(config_text(), before) << answer;
    }
}

TEST_F(ConfigDialogsTest, BackendAnswers) {
    struct Case {
        std::string answers;
        std::vector<std::string> shown;  // lines after the choice prompt's line
        json backends;                   // the saved entries
        std::string default_backend;
    };
    // Enter means something different at each prompt. At the choice it takes row 1, at a key it
    // stores nothing, at a server URL it stores the URL shown in brackets, and at the last
    // question it counts as yes. Answering "n" leaves the default backend at the built-in
    // openrouter.
    const Case cases[] = {
        // An empty key keeps what is stored; "yes" still makes it the default.
        {"2\n\ny\n",
         {"", "Openai API key: ", "Set openai as default backend? [y/n] (y): ",
          "✓ Default backend set to openai"},
         json::object(),
         "openai"},
        {"2\nsk-new\nn\n",
         {"", "Openai API key: ", "✓ Openai API key saved",
          "Set openai as default backend? [y/n] (y): "},
         json::parse(R"({"openai": {"api_key": "sk-new", "base_url": null}})"),
         "openrouter"},
        // Enter at the choice takes row 1.
        {"\nor-key\n\n",
         {"", "Openrouter API key: ", "✓ Openrouter API key saved",
          "Set openrouter as default backend? [y/n] (y): ", "✓ Default backend set to openrouter"},
         json::parse(R"({"openrouter": {"api_key": "or-key", "base_url": null}})"),
         "openrouter"},
        {"4\nhttp://box:9/v1\nno\n",
         {"", "Lmstudio server URL (http://localhost:1234/v1): ", "✓ Lmstudio URL saved",
          "Set lmstudio as default backend? [y/n] (y): "},
         json::parse(R"({"lmstudio": {"api_key": null, "base_url": "http://box:9/v1"}})"),
         "openrouter"},
        {"5\n\ny\n",
         {"", "Ollama server URL (http://localhost:11434): ", "✓ Ollama URL saved",
          "Set ollama as default backend? [y/n] (y): ", "✓ Default backend set to ollama"},
         json::parse(R"({"ollama": {"api_key": null, "base_url": "http://localhost:11434"}})"),
         "ollama"},
    };
    for (const Case& c : cases) {
        fs::remove(config_file());
        // The added line break answers the closing pause, which the cases leave out of their
        // answers.
        configure_backend(io(c.answers + "\n"));
        std::vector<std::string> all = lines();
        // The table above the choice prompt is tested elsewhere; the comparison starts at the line
        // after the prompt and runs to the end of the output, so an extra line anywhere in between
        // fails.
        auto at = std::find(all.begin(), all.end(), "Select backend to configure (1): ");
        ASSERT_NE(at, all.end()) << c.answers;
        std::vector<std::string> expected = c.shown;
        expected.insert(expected.end(), {"", "Press Enter to continue: "});
        EXPECT_EQ(std::vector<std::string>(at + 1, all.end()), expected) << c.answers;
        if (c.backends.empty() && c.default_backend == "openrouter") {
            EXPECT_FALSE(config_text()) << c.answers;
            continue;
        }
        json file = saved();
        // The whole object is compared, so an entry written for a backend that was not chosen
        // would fail as well.
        EXPECT_EQ(file["backends"], c.backends) << c.answers;
        EXPECT_EQ(file["defaults"]["backend"], c.default_backend) << c.answers;
    }
}

TEST_F(ConfigDialogsTest, BackendEntriesAreReplacedWhole) {
    config::Config config;
    // Both entries hold a key and a URL, though the dialogue asks for just one of them per
    // backend. This is what shows that saving replaces the entry instead of merging into it.
    config.backends.push_back({"ollama", {"odd-key", "http://old:11434"}});
    config.backends.push_back({"openai", {"old-key", "http://proxy/v1"}});
    store(config);

    configure_backend(io("5\n\nn\n\n"));
    EXPECT_NE(printed().find("Ollama server URL (http://old:11434): "), std::string::npos);
    // The new key likewise drops the proxy URL stored beside the old key, while the ollama entry
    // from the call before stays as it is.
    configure_backend(io("2\nnew-key\nn\n\n"));
    EXPECT_EQ(saved()["backends"], json::parse(R"({
        "ollama": {"api_key": null, "base_url": "http://old:11434"},
        "openai": {"api_key": "new-key", "base_url": null}})"));

    // Enter at the key prompt keeps the stored key and writes nothing.
    const std::string before = *config_text();
    configure_backend(io("2\n\nn\n\n"));
    EXPECT_EQ(config_text(), before);
    EXPECT_FALSE(has_line("✓ Openai API key saved"));
    EXPECT_EQ(printed().find("new-key"), std::string::npos);
}

// Numbers and words are treated differently at the model prompt: 0 and 5 match no row but keep the
// current model and report it as set, whereas "word" reports no change. Row 2 asks for a name, and
// an empty name also keeps the current model.
TEST_F(ConfigDialogsTest, JudgeModelAnswers) {
    struct Case {
        std::string answers;  // the model prompt, possibly a custom name
        std::string model;
        std::string line;
    };
    const Case cases[] = {
        {"", "openai/gpt-oss-20b", "✓ Judge model set to: openai/gpt-oss-20b"},
        {"1", "openai/gpt-oss-20b", "✓ Judge model set to: openai/gpt-oss-20b"},
        {"2\nvendor/judge", "vendor/judge", "✓ Judge model set to: vendor/judge"},
        {"2\n", "old/judge", "✓ Judge model set to: old/judge"},
        {"5", "old/judge", "✓ Judge model set to: old/judge"},
        {"0", "old/judge", "✓ Judge model set to: old/judge"},
        {"word", "old/judge", "No changes made to judge model"},
    };
    for (const Case& c : cases) {
        config::Config config;
        // Neither stored value is a default, so a dialogue that reset a field instead of keeping
        // it would be caught.
        config.defaults.judge_model = "old/judge";
        config.defaults.judge_backend = "ollama";
        store(config);
        // After the model answers, "word" goes to the judge backend prompt, which refuses it and
        // keeps ollama; the last empty line ends the pause. For the case "2\n" the inputs are thus
        // 2, an empty name, "word" and an empty line.
        configure_judge(io(c.answers + "\nword\n\n"));
        json file = saved();
        EXPECT_EQ(file["defaults"]["judge_model"], c.model) << c.answers;
        EXPECT_EQ(file["defaults"]["judge_backend"], "ollama") << c.answers;
        EXPECT_TRUE(has_line(c.line)) << c.answers;
        EXPECT_TRUE(has_line("No changes made to judge backend")) << c.answers;
        EXPECT_TRUE(has_line("1 | openai/gpt-oss-20b (recommended)")) << c.answers;
        EXPECT_TRUE(has_line("3 | ollama (local) ← current")) << c.answers;
    }
    // Continues from the file of the last case, where the model is still old/judge. The inputs are
    // row 2, an empty name, Enter at the judge backend and the pause.
    configure_judge(io("2\n\n\n\n"));
    EXPECT_TRUE(has_line("No model name entered; the judge model stays old/judge."));
}

TEST_F(ConfigDialogsTest, JudgeBackendAnswers) {
    struct Case {
        std::string answer;
        std::optional<std::string> backend;
        std::string line;
    };
    // Row 1 and Enter both mean auto-detect, which is stored as null. The backends fill rows 2 to
    // 6, so 7 is the first number past the end and leaves the stored value alone, as 0 and "x" do.
    const Case cases[] = {
        {"", std::nullopt, "✓ Judge backend set to: auto-detect"},
        {"1", std::nullopt, "✓ Judge backend set to: auto-detect"},
        {"2", "lmstudio", "✓ Judge backend set to: lmstudio"},
        {"6", "anthropic", "✓ Judge backend set to: anthropic"},
        {"7", "openai", "No changes made to judge backend"},
        {"0", "openai", "No changes made to judge backend"},
        {"x", "openai", "No changes made to judge backend"},
    };
    for (const Case& c : cases) {
        config::Config config;
        // None of the accepted answers in the cases picks openai, so finding it afterwards can
        // only mean that nothing was changed.
        config.defaults.judge_backend = "openai";
        store(config);
        configure_judge(io("1\n" + c.answer + "\n\n"));
        json file = saved();
        if (c.backend) {
            EXPECT_EQ(file["defaults"]["judge_backend"], *c.backend) << c.answer;
        } else {
            EXPECT_TRUE(file["defaults"]["judge_backend"].is_null()) << c.answer;
        }
        EXPECT_TRUE(has_line(c.line)) << c.answer;
        EXPECT_TRUE(has_line("1 | openai/gpt-oss-20b (recommended) ← current")) << c.answer;
        // The marks show the settings as they were before the answer: openai is marked as current
        // even in the cases that go on to store another backend.
        EXPECT_TRUE(has_line("5 | openai ← current")) << c.answer;
    }

    // Auto-detect is the current row when no judge backend is set, and
    // view_config names it.
    configure_judge(io("1\n1\n\n"));
    EXPECT_TRUE(has_line("✓ Judge backend set to: auto-detect"));
    // The call before stored auto-detect over the openai of the last case, but its table was
    // printed before that. Only a second call can show the mark on row 1.
    configure_judge(io("1\n1\n\n"));
    EXPECT_TRUE(
        has_line("1 | auto-detect (use same as test backend, or openrouter if test is local) ← "
                 "current"));
    view_config(io("\n"));
    EXPECT_TRUE(has_line("  Judge Backend: auto-detect"));
}

// The judge backend rows name every backend of the catalogue once, marking
// the local ones, and each row stores the backend it shows.
TEST_F(ConfigDialogsTest, JudgeBackendRowsAreTheCatalogueBackends) {
    // Nothing is stored beforehand and "word" changes nothing, so the current mark sits on the
    // auto-detect row and the backend rows end with their name or " (local)".
    configure_judge(io("1\nword\n\n"));
    const std::vector<std::string> shown = lines();
    // The model table above this heading has numbered rows too, and its row 2 would be taken for
    // the first backend if the search began at the top.
    auto at = std::find(shown.begin(), shown.end(), "Judge Backend Configuration");
    ASSERT_NE(at, shown.end()) << printed();
    std::vector<std::string> rows;  // the shown texts of rows 2, 3, …
    for (; at != shown.end(); ++at) {
        // The next number expected: 2 for the first backend, as row 1 is auto-detect, then one
        // more for each row found. A gap in the numbering stops the collecting, and the count at
        // the end then fails.
        const std::string prefix = std::to_string(rows.size() + 2) + " | ";
        if (at->rfind(prefix, 0) == 0) {
            rows.push_back(at->substr(prefix.size()));
        }
    }
    std::set<std::string> listed;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::string name = rows[i];
        // " (local)" is 8 characters long; asking for more than 8 makes sure a name is left once
        // it is cut off.
        const bool marked_local = name.size() > 8 && name.ends_with(" (local)");
        if (marked_local) {
            name.erase(name.size() - 8);
        }
        SCOPED_TRACE(rows[i]);
        const config::BackendInfo* row = config::find_backend_info(name);
        ASSERT_NE(row, nullptr) << "not a backend of the catalogue";
        EXPECT_EQ(marked_local, row->local);
        EXPECT_TRUE(listed.insert(name).second) << "listed twice";
        // Index 0 is row 2 on the screen. The call replaces the output, which does no harm here
        // because the rows were copied first.
        configure_judge(io("1\n" + std::to_string(i + 2) + "\n\n"));
        EXPECT_EQ(saved()["defaults"]["judge_backend"], name);
    }
    // Each listed name is in the catalogue and none came twice, so equal counts mean that no
    // backend is left out.
    EXPECT_EQ(listed.size(), config::BACKENDS.size());
}

// Both answers are refused and there was no file, yet one is written with the default values. The
// platform key and run settings dialogues differ here: they write nothing when nothing changes.
TEST_F(ConfigDialogsTest, JudgeDialogueAlwaysSaves) {
    configure_judge(io("word\nword\n\n"));
    json file = saved();
    EXPECT_EQ(file["defaults"]["judge_model"], "openai/gpt-oss-20b");
    EXPECT_TRUE(file["defaults"]["judge_backend"].is_null());
}

TEST_F(ConfigDialogsTest, ViewConfigNeverShowsAKey) {
    // Keys of 1, 6 and 64 characters must all give the same row of asterisks, so the view does not
    // reveal the length either.
    for (const std::string& key : std::vector<std::string>{"K", "SECRET", std::string(64, 'Z')}) {
        config::Config config;
        config.platform.api_key = key;
        config.platform.url = "http://127.0.0.1:5/api";
        config.defaults.backend = "lmstudio";
        config.defaults.judge_backend = "ollama";
        config.defaults.judge_model = "some/judge";
        config.backends.push_back({"openai", {key, std::nullopt}});
        config.backends.push_back({"lmstudio", {std::nullopt, "http://box:1234/v1"}});
        // An entry with neither key nor URL, which the view lists as "configured".
        config.backends.push_back({"ollama", {}});
        store(config);

        view_config(io("\n"));
        const std::vector<std::string> body = {
            "Configuration File: " + config_file().string(),
            "",
            "Platform",
            "  API URL: http://127.0.0.1:5/api",
            "  API Key: ********************",
            "",
            "Defaults",
            "  Backend: lmstudio",
            "  Judge Model: some/judge",
            "  Judge Backend: ollama",
            "",
            "Configured Backends",
            "  openai: API key set",
            "  lmstudio: http://box:1234/v1",
            "  ollama: configured",
        };
        // An empty line, the panel (top border, body, bottom border), an
        // empty line and the pause prompt.
        const std::vector<std::string> all = lines();
        // The five extra lines are the leading empty line, the two borders, the empty line after
        // the panel and the pause prompt. The body thus starts at index 2, and the check has to
        // stop the test before the indexing below.
        ASSERT_EQ(all.size(), body.size() + 5) << printed();
        EXPECT_EQ(all[0], "");
        EXPECT_EQ(std::vector<std::string>(all.begin() + 2, all.begin() + 2 + body.size()), body);
        EXPECT_EQ(all[all.size() - 2], "");
        EXPECT_EQ(all.back(), "Press Enter to continue: ");
        // The bare key cannot be searched for, because "K" also occurs in the label "API Key". A
        // key printed as a value would be followed by a blank or a line break.
        EXPECT_EQ(printed().find(key + " "), std::string::npos) << key;
        EXPECT_EQ(printed().find(key + "\n"), std::string::npos) << key;
    }
}

TEST_F(ConfigDialogsTest, ViewConfigWithoutSettings) {
    view_config(io("\n"));
    EXPECT_TRUE(has_line("  API Key: not set"));
    EXPECT_TRUE(has_line("  Backend: openrouter"));
    EXPECT_TRUE(has_line("  Judge Model: openai/gpt-oss-20b"));
    EXPECT_TRUE(has_line("  Judge Backend: auto-detect"));
    EXPECT_TRUE(has_line("  None configured"));
    // Viewing must not create the file, even though every default was shown.
    EXPECT_FALSE(config_text());
}

TEST_F(ConfigDialogsTest, ResetConfigAnswers) {
    struct Case {
        bool file_before;
        std::string answer;
        bool file_after;
        std::string line;
    };
    // Enter means no. A yes without a file still reports success, so a missing file is not an
    // error.
    const Case cases[] = {
        {true, "y", false, "✓ Configuration reset to defaults"},
        {false, "yes", false, "✓ Configuration reset to defaults"},
        {true, "n", true, "Reset cancelled"},
        {true, "", true, "Reset cancelled"},
    };
    for (const Case& c : cases) {
        fs::remove(config_file());
        if (c.file_before) {
            config::Config config;
            config.platform.api_key = "key";
            store(config);
        }
        // The cache directory exists in every case, so the check below shows that a reset removes
        // the configuration file and leaves the cache directory in place.
        fs::create_directories(config::get_cache_dir());
        reset_config(io(c.answer + "\n\n"));
        EXPECT_EQ(fs::exists(config_file()), c.file_after) << c.answer;
        EXPECT_TRUE(fs::is_directory(config::get_cache_dir()));
        EXPECT_EQ(lines(), (std::vector<std::string>{
                               "",
                               "Are you sure you want to reset all settings? [y/n] (n): ",
                               c.line,
                               "",
                               "Press Enter to continue: ",
                           }))
            << c.answer;
    }
}

class ResetDatabaseTest : public MenuTest {
  protected:
    fs::path db_path() const { return home_.path() / ".olb-runner" / "data" / "results.db"; }
    // A database with `runs` runs, the first `completed` of them complete.
    void make_database(int runs, int completed) {
        // The dialogue gets no path from the tests, so this confirms that the data directory it
        // would use leads to the file under home_ that the tests create and check.
        ASSERT_EQ(config::get_data_dir() / "results.db", db_path());
        store::ResultsDB db(db_path());
        for (int i = 0; i < runs; ++i) {
            auto run = db.create_run("model", "openai", "1.0.0", "judge");
            // For make_database(3, 2) the runs with index 0 and 1 are completed and the third
            // stays open, which the warning shows as "3 test run(s) (2 completed)".
            if (i < completed) {
                db.complete_run(run.id, 50.0, 50.0, 50.0, 50.0);
            }
        }
    }
};

TEST_F(ResetDatabaseTest, WithoutADatabaseNothingIsAsked) {
    // One line break is enough: with no database the dialogue goes straight to the pause. It must
    // also not create the file by looking for it.
    reset_database(io("\n"));
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "",
                           "No results database found. Nothing to reset.",
                           "",
                           "Press Enter to continue: ",
                       }));
    EXPECT_FALSE(fs::exists(db_path()));
}

TEST_F(ResetDatabaseTest, DecliningKeepsTheDatabase) {
    make_database(3, 2);
    // Enter counts as no here, so an accidental key press does not delete anything. Both answers
    // run on the same database, which the first one must have left with its three runs.
    for (const char* answer : {"n", ""}) {
        reset_database(io(std::string(answer) + "\n\n"));
        for (const std::string& line : std::vector<std::string>{
                 "⚠️  Database Reset Warning",
                 "This will permanently delete:",
                 "  • 3 test run(s) (2 completed)",
                 "  • All response data and verdicts",
                 "  • All score history",
                 "Database location:",
                 "  " + db_path().string(),
                 "This action cannot be undone.",
                 "Are you sure you want to delete all test data? [y/n] (n): ",
                 "Reset cancelled.",
             }) {
            EXPECT_TRUE(has_line(line)) << line;
        }
        EXPECT_TRUE(fs::exists(db_path()));
        EXPECT_EQ(store::ResultsDB(db_path()).list_runs(100).size(), 3u);
    }
}

TEST_F(ResetDatabaseTest, DeletesTheDatabaseAndItsWriteAheadFiles) {
    make_database(2, 0);
    {
        // Another program holding the database open keeps -wal and -shm beside it.
        store::DatabaseKeepAlive holder(db_path());
        // Without an open holder there might be no -wal file, and the checks after the block would
        // pass without having tested anything.
        ASSERT_TRUE(holder.is_open());
        fs::path wal = db_path();
        // += appends to the file name itself, giving results.db-wal, whereas /= would add a path
        // component.
        wal += "-wal";
        ASSERT_TRUE(fs::exists(wal));

        // The holder is still open at this point, so the reset has to succeed while another
        // connection uses the database.
        reset_database(io("y\n\n"));
        EXPECT_TRUE(has_line("  • 2 test run(s) (0 completed)"));
        auto all = lines();
        auto at = std::find(all.begin(), all.end(),
                            "Are you sure you want to delete all test data? [y/n] (n): ");
        ASSERT_NE(at, all.end());
        EXPECT_EQ(std::vector<std::string>(at + 1, all.end()),
                  (std::vector<std::string>{
                      "✓ Database deleted successfully.",
                      "",
                      "A new database will be created automatically when you run your next test.",
                      "",
                      "Press Enter to continue: ",
                  }));
    }
    // Checked after the holder has closed, so its closing must not bring any of the files back.
    // The empty suffix stands for the database itself.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        fs::path file = db_path();
        file += suffix;
        EXPECT_FALSE(fs::exists(file)) << file;
    }
}

TEST_F(ResetDatabaseTest, IsRefusedBeforeAskingWhileARunIsWritten) {
    make_database(2, 1);
    {
        // The lock is taken for run 2 by the test's own process, which is why the message below
        // carries getpid() even though it speaks of another process.
        const store::RunLock writing(db_path(), 2);
        // The "y" must not count as consent: the refusal comes before the question, so the input
        // only ever reaches the pause.
        reset_database(io("y\n\n"));
        EXPECT_EQ(lines(),
                  (std::vector<std::string>{
                      "",
                      "The results database cannot be reset: run #2 is being written by "
                      "another olb-runner process (process " +
                          std::to_string(::getpid()) + "); wait for it to finish or stop it.",
                      "",
                      "Press Enter to continue: ",
                  }));
        EXPECT_EQ(store::ResultsDB(db_path()).list_runs(100).size(), 2u);
    }
    // The lock ended with the block, and the same answers now delete the database.
    reset_database(io("y\n\n"));
    EXPECT_TRUE(has_line("✓ Database deleted successfully."));
}

TEST_F(ResetDatabaseTest, AnUnreadableDatabaseOnlyShowsItsPath) {
    fs::create_directories(db_path().parent_path());
    // Plain text in place of a database gives no runs to count, so the warning with its numbers is
    // replaced by the path alone. The question is still asked, and "y" deletes the file.
    util::write_file(db_path(), "this is not a database");
    reset_database(io("y\n\n"));
    EXPECT_TRUE(has_line("Database location: " + db_path().string()));
    EXPECT_FALSE(has_line("⚠️  Database Reset Warning"));
    EXPECT_TRUE(has_line("✓ Database deleted successfully."));
    EXPECT_FALSE(fs::exists(db_path()));
}

TEST_F(ResetDatabaseTest, AFailedDeletionIsReported) {
    // A directory with content in the database's place cannot be removed.
    fs::create_directories(db_path() / "inside");
    reset_database(io("y\n\n"));
    bool reported = false;
    for (const std::string& line : lines()) {
        // Only the start of the line is compared, as the reason after it is not fixed by this
        // test.
        reported = reported || line.rfind("Error deleting database: ", 0) == 0;
    }
    EXPECT_TRUE(reported) << printed();
    EXPECT_FALSE(has_line("✓ Database deleted successfully."));
    // The failure is reported as a line and not thrown, so the dialogue still reaches its pause.
    EXPECT_TRUE(has_line("Press Enter to continue: "));
}

// The input ends at a different prompt each time: at the first one for the platform key and the
// reset, at the key prompt after choosing backend 2, and at the judge backend after choosing model
// 1. The exception has to leave the dialogue instead of being taken as an empty answer.
TEST_F(ConfigDialogsTest, InterruptsReachTheMenu) {
    EXPECT_THROW(configure_platform_key(io("")), util::Interrupted);
    EXPECT_THROW(configure_backend(io("2\n")), util::Interrupted);
    EXPECT_THROW(configure_judge(io("1\n")), util::Interrupted);
    EXPECT_THROW(reset_config(io("")), util::Interrupted);
    // The judge dialogue already had a model when its input ended, so it may save only after both
    // questions are answered.
    EXPECT_FALSE(config_text());
}

}  // namespace
}  // namespace olb::menu::testing
