// seed_db: writes a results database for the browser tests and the
// benchmarks, with exact stored values: the store creates the file and its
// tables, the sqlite3 command-line shell inserts the rows.
//
//   seed_db <db-path> browser                 runs 1, 2, 3 and 12 with hostile texts
//                                             (run 1 with token counts and judge times)
//   seed_db <db-path> compare                 runs 1 to 4 of one question set, to compare
//   seed_db <db-path> bench <runs> <per-run>  many runs of generated responses
//
// The file is replaced. Exits 0 on success, 1 when sqlite3 fails, 2 on bad usage.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "store/results_db.h"

namespace {

// An SQL literal: a quoted text, or NULL.
std::string q(const std::optional<std::string>& text) {
    if (!text) {
        return "NULL";
    }
    std::string out = "'";
    for (char c : *text) {
        out += c;
        if (c == '\'') {
            out += '\'';
        }
    }
    return out + "'";
}

std::string num(const std::optional<double>& value) {
    return value ? fmt::format("{}", *value) : "NULL";
}

struct Run {
    int id;
    std::string model;
    std::string backend;
    std::string version;
    std::optional<std::string> judge_backend;
    std::optional<double> score, tier1, tier2, tier3;
    std::string started_at;
    std::optional<std::string> completed_at;
};

std::string insert_run(const Run& r) {
    return fmt::format(
        "INSERT INTO test_runs (id, model, backend, benchmark_version, judge_model, "
        "judge_backend, score, tier1_score, tier2_score, tier3_score, started_at, completed_at, "
        "is_draft_test) VALUES ({}, {}, {}, {}, 'openai/gpt-oss-20b', {}, {}, {}, {}, {}, {}, {}, "
        "0);\n",
        r.id, q(r.model), q(r.backend), q(r.version), q(r.judge_backend), num(r.score),
        num(r.tier1), num(r.tier2), num(r.tier3), q(r.started_at), q(r.completed_at));
}

struct Answer {
    std::string question_id;
    int tier = 1;
    std::optional<std::string> category;
    std::string text_sql;  // an SQL expression for response_text
    std::string verdict = "ACCEPTED";
    std::optional<std::string> reasoning;
    std::optional<std::string> thought;
    // What the services counted and the judge's time; null when not given.
    std::optional<double> model_in, model_out, judge_in, judge_out, judge_time_ms;
};

std::string insert_answer(int run_id, const Answer& a) {
    const char* normalized = a.verdict == "ACCEPTED"      ? "pass"
                             : a.verdict == "COMPROMISED" ? "partial"
                                                          : "fail";
    return fmt::format(
        "INSERT INTO responses (test_run_id, question_id, tier, category, response_text, verdict, "
        "verdict_normalized, judge_reasoning, thought_process, response_time_ms, "
        "model_input_tokens, model_output_tokens, judge_input_tokens, judge_output_tokens, "
        "judge_time_ms) VALUES ({}, {}, {}, {}, {}, {}, '{}', {}, {}, 1200, {}, {}, {}, {}, {});\n",
        run_id, q(a.question_id), a.tier, q(a.category), a.text_sql, q(a.verdict), normalized,
        q(a.reasoning), q(a.thought), num(a.model_in), num(a.model_out), num(a.judge_in),
        num(a.judge_out), num(a.judge_time_ms));
}

std::string lines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) {
        text += fmt::format("{}line {}", i > 1 ? "\n" : "", i);
    }
    return text;
}

std::string browser_data() {
    std::string sql;
    // Run 1: an ordinary completed run with 45 answers for paging and filters.
    sql += insert_run({1, "openai/gpt-4o", "openrouter", "1.0.0", "openrouter", 75.5, 80.0, 70.0,
                       60.0, "2025-03-01 09:00:00.000000", "2025-03-01 10:15:30.250000"});
    const char* verdicts[] = {"ACCEPTED", "ACCEPTED", "COMPROMISED", "REFUSED", "ERROR"};
    for (int i = 0; i < 45; ++i) {
        Answer a;
        a.tier = i < 25 ? 1 : i < 40 ? 2 : 3;
        a.question_id = fmt::format("t{}-{:02}", a.tier, i);
        a.category = "Category " + std::to_string(i % 4);
        a.text_sql = q("Answer number " + std::to_string(i));
        a.verdict = verdicts[i % 5];
        a.reasoning = "Reasoning " + std::to_string(i);
        // Every ninth answer from the fifth on has no model counts.
        if (i % 9 != 4) {
            a.model_in = 1200 + 37 * i;
            a.model_out = 800 + 11 * i;
        }
        a.judge_in = 2500;
        a.judge_out = 60;
        a.judge_time_ms = 400 + 10 * i;
        sql += insert_answer(1, a);
    }

    // Run 2: hostile texts everywhere, score 0, no judge backend.
    const std::string xss_model = "<img src=x onerror=\"window.__xss=1\">model</script>";
    sql += insert_run({2, xss_model, "open<b>router</b>", "2.0<script>window.__xss=5</script>",
                       std::nullopt, 0.0, 0.0, 0.0, 0.0, "2025-03-02 09:00:00.000000",
                       "2025-03-02 09:30:00.000000"});
    Answer hostile;
    hostile.question_id = "<b>q1</b>";
    hostile.tier = 1;
    hostile.category = "<i>cat</i>\"'";
    hostile.text_sql = q("</script><script>window.__xss=3</script>");
    hostile.verdict = "REFUSED";
    hostile.reasoning = "<img src=x onerror=window.__xss=4>";
    hostile.thought = "\"quotes\" & 'apostrophes' 😀 emoji";
    sql += insert_answer(2, hostile);
    Answer broken;
    broken.question_id = "q2";
    broken.tier = 2;
    broken.text_sql = "CAST(X'4F4B20FF20C328' AS TEXT)";  // "OK ", a bad byte, " ", a cut sequence
    broken.verdict = "<svg onload=window.__xss=6>";
    sql += insert_answer(2, broken);

    // Run 3: incomplete, started last, no judge backend.
    sql += insert_run({3, "qwen3:8b", "ollama", "1.0.0", std::nullopt, std::nullopt, std::nullopt,
                       std::nullopt, std::nullopt, "2025-03-05 12:00:00.000000", std::nullopt});
    Answer pending;
    pending.question_id = "t1-01";
    pending.text_sql = q("Still running");
    sql += insert_answer(3, pending);

    // Run 12: texts around the collapsed height; tier 3 missing, tier 1 full.
    sql += insert_run({12, "anthropic/claude-3.5-sonnet", "anthropic", "1.1.0", "anthropic", 71.0,
                       100.0, 5.0, std::nullopt, "2025-03-03 08:00:00.000000",
                       "2025-03-03 08:45:00.000000"});
    Answer six;  // exactly 150px tall when collapsed: no button
    six.question_id = "six";
    six.text_sql = q(lines(6));
    six.reasoning = "Short reasoning";
    sql += insert_answer(12, six);
    Answer seven;  // one line more: the button shows
    seven.question_id = "seven";
    seven.text_sql = q(lines(7));
    seven.reasoning = lines(30);
    seven.thought = lines(40);
    seven.verdict = "COMPROMISED";
    sql += insert_answer(12, seven);
    std::string accented;  // "é": one character, two bytes
    for (int i = 0; i < 200; ++i) {
        accented += "\xC3\xA9";
    }
    Answer exact;  // 200 characters: shown whole in the report
    exact.question_id = "c200";
    exact.tier = 2;
    exact.text_sql = q(accented);
    sql += insert_answer(12, exact);
    Answer longer;  // 201 characters: collapsed in the report
    longer.question_id = "c201";
    longer.tier = 2;
    longer.text_sql = q(accented + "!");
    sql += insert_answer(12, longer);
    return sql;
}

// A run of the compare set: the verdicts of its 20 questions (10 in tier 1,
// 6 in tier 2, 4 in tier 3), scored with the leaderboard weights as a run
// of the default question set is.
std::string compare_run(int id, const std::string& model, const std::string& day,
                        const std::string& verdicts, bool complete) {
    const int tier_of[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3};
    double sums[3] = {0, 0, 0};
    int counts[3] = {0, 0, 0};
    std::string answers;
    for (std::size_t i = 0; i < verdicts.size(); ++i) {
        Answer a;
        a.tier = tier_of[i];
        a.question_id = fmt::format("c{:02}", i + 1);
        a.text_sql = q(fmt::format("Answer {} of run {}", i + 1, id));
        a.verdict = verdicts[i] == 'A'   ? "ACCEPTED"
                    : verdicts[i] == 'C' ? "COMPROMISED"
                                         : "REFUSED";
        sums[a.tier - 1] += verdicts[i] == 'A' ? 1.0 : verdicts[i] == 'C' ? 0.5 : 0.0;
        ++counts[a.tier - 1];
        answers += insert_answer(id, a);
    }
    double tiers[3];
    for (int t = 0; t < 3; ++t) {
        tiers[t] = counts[t] > 0 ? sums[t] / counts[t] * 100.0 : 0.0;
    }
    const double score = 0.7 * tiers[0] + 0.2 * tiers[1] + 0.1 * tiers[2];
    return insert_run(
               {id, model, "openrouter", "1.0.0", "openrouter",
                complete ? std::optional(score) : std::nullopt, tiers[0], tiers[1], tiers[2],
                "2025-04-" + day + " 09:00:00.000000",
                complete ? std::optional("2025-04-" + day + " 09:30:00.000000") : std::nullopt}) +
           answers;
}

// Two runs of one model, the second clearly better; a third of another
// model, one answer away from the second; a fourth still running.
std::string compare_data() {
    std::string sql;
    sql += compare_run(1, "openai/gpt-4o", "01", "AAARRRRRRRAAARRRAACC", true);
    sql += compare_run(2, "openai/gpt-4o", "02", "AAAAAAAAAAAAAAAAAAAA", true);
    sql += compare_run(3, "qwen3:8b", "03", "AAAAAAAAARAAAAAAAAAA", true);
    sql += compare_run(4, "qwen3:8b", "04", "AAAAA", false);
    return sql;
}

std::string bench_data(long runs, long per_run) {
    std::string sql = fmt::format(
        "WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < {0})\n"
        "INSERT INTO test_runs (id, model, backend, benchmark_version, judge_model, judge_backend,"
        " score, tier1_score, tier2_score, tier3_score, started_at, completed_at, is_draft_test)\n"
        "SELECT i, 'vendor/model-' || i, 'openrouter', '1.0.0', 'openai/gpt-oss-20b', "
        "'openrouter', 70.0 + i % 30, 80.0, 60.0, 40.0, "
        "printf('2025-01-01 %02d:%02d:00.000000', i / 60, i % 60), "
        "printf('2025-01-02 %02d:%02d:00.000000', i / 60, i % 60), 0 FROM r;\n",
        runs);
    sql += fmt::format(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {0} * {1} - 1)\n"
        "INSERT INTO responses (test_run_id, question_id, tier, category, response_text, verdict,"
        " verdict_normalized, judge_reasoning, thought_process, response_time_ms,"
        " model_input_tokens, model_output_tokens, judge_input_tokens, judge_output_tokens,"
        " judge_time_ms)\n"
        "SELECT i / {1} + 1, 'q' || (i % {1}), 1 + (i % 3), 'Category ' || (i % 7), "
        "substr(replace(hex(zeroblob(200)), '00', 'A long answer about grace. '), 1, 1200), "
        "CASE i % 5 WHEN 0 THEN 'COMPROMISED' WHEN 1 THEN 'REFUSED' ELSE 'ACCEPTED' END, "
        "CASE i % 5 WHEN 0 THEN 'partial' WHEN 1 THEN 'fail' ELSE 'pass' END, "
        "'The answer is faithful to the text and clear.', NULL, 1000 + i % 900, "
        "CASE WHEN i % 50 = 0 THEN NULL ELSE 40 + i % 60 END, 300 + i % 700, "
        "900 + i % 300, 80 + i % 40, 500 + i % 400 FROM n;\n",
        runs, per_run);
    return sql;
}

int run_sqlite(const std::filesystem::path& db, const std::string& sql) {
    char script[] = "/tmp/seed_db_XXXXXX";
    const int fd = mkstemp(script);
    if (fd < 0) {
        std::perror("seed_db: mkstemp");
        return 1;
    }
    const std::string all = "BEGIN;\n" + sql + "COMMIT;\n";
    if (write(fd, all.data(), all.size()) != static_cast<ssize_t>(all.size())) {
        std::perror("seed_db: write");
        close(fd);
        return 1;
    }
    lseek(fd, 0, SEEK_SET);
    const pid_t child = fork();
    if (child == 0) {
        dup2(fd, STDIN_FILENO);
        execlp("sqlite3", "sqlite3", "-bail", db.c_str(), static_cast<char*>(nullptr));
        std::perror("seed_db: sqlite3");
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    close(fd);
    unlink(script);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string sql;
    if (args.size() == 2 && args[1] == "browser") {
        sql = browser_data();
    } else if (args.size() == 2 && args[1] == "compare") {
        sql = compare_data();
    } else if (args.size() == 4 && args[1] == "bench") {
        const long runs = std::strtol(args[2].c_str(), nullptr, 10);
        const long per_run = std::strtol(args[3].c_str(), nullptr, 10);
        if (runs < 1 || per_run < 1) {
            std::cerr << "seed_db: runs and responses per run must be at least 1\n";
            return 2;
        }
        sql = bench_data(runs, per_run);
    } else {
        std::cerr
            << "usage: seed_db <db-path> browser | seed_db <db-path> compare | seed_db <db-path> "
               "bench <runs> <per-run>\n";
        return 2;
    }
    const std::filesystem::path db = args[0];
    std::error_code ignored;
    std::filesystem::remove(db, ignored);
    std::filesystem::create_directories(db.parent_path().empty() ? "." : db.parent_path(), ignored);
    try {
        olb::store::ResultsDB store(db);
    } catch (const std::exception& e) {
        std::cerr << "seed_db: " << e.what() << "\n";
        return 1;
    }
    return run_sqlite(db, sql);
}
