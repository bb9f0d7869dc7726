#pragma once
// Decoding stored rows: a `test_runs` row into a TestRun and a `responses`
// row into a Response, by column name, so a query may select the columns in
// any order, or `*` from a file made by an older version: a column the
// statement lacks reads as null, 0 or empty. Texts from the file are
// repaired to valid UTF-8 where they enter.
// Throws SQLite::Exception when a value cannot be read.
#include <SQLiteCpp/Statement.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "scoring/statistics.h"
#include "scoring/tiers.h"
#include "store/results_db.h"

namespace olb::store {

// The order of a list of runs: newest start first, the later row first
// among runs that started at the same time.
inline constexpr std::string_view NEWEST_RUNS_FIRST = "ORDER BY started_at DESC, id DESC";
// A stored answer whose model call or judgement failed.
inline constexpr std::string_view FAILED_ANSWER =
    "(substr(response_text, 1, 8) = '[ERROR: ' OR "
    "substr(judge_reasoning, 1, 13) = 'Judge error: ')";
// A stored answer whose judgement failed.
inline constexpr std::string_view FAILED_JUDGEMENT =
    "substr(judge_reasoning, 1, 13) = 'Judge error: '";

// Question id, tier, verdict and whether the judgement failed ("Judge
// error: …") of every answer of one run (the one parameter), ordered by
// tier, then in storing order: what a comparison of two runs pairs.
inline constexpr std::string_view GRADED_ANSWERS =
    "SELECT question_id, tier, verdict, "
    "coalesce(substr(judge_reasoning, 1, 13) = 'Judge error: ', 0) "
    "FROM responses WHERE test_run_id = ? ORDER BY tier, id";
std::vector<scoring::GradedAnswer> read_graded_answers(SQLite::Statement& graded_answers);

// The questions (tier, question id) that two runs (the two parameters) both
// answered with different answer texts; a run holding two different answers
// to one question (older files) counts too. Compared in SQL: no text is
// read out. Grouped rather than joined: a join on (tier, question_id) finds
// its partner through the (test_run_id, tier) index, a scan of the tier per
// answer, which takes minutes for two 10,000-answer runs; one sort of both
// runs' answers takes a fraction of a second.
inline constexpr std::string_view CHANGED_ANSWER_TEXTS =
    "SELECT tier, question_id FROM responses WHERE test_run_id IN (?, ?) "
    "GROUP BY tier, question_id HAVING count(DISTINCT test_run_id) = 2 "
    "AND count(DISTINCT response_text) > 1";
std::set<scoring::QuestionKey> read_question_keys(SQLite::Statement& changed_answer_texts);

// The verdict tallies of one run per tier: the query (its one parameter is
// the run id) and the reading of its rows; answers of other tiers are left
// out.
inline constexpr std::string_view RUN_TALLIES =
    "SELECT tier, verdict, count(*) FROM responses WHERE test_run_id = ? GROUP BY tier, verdict";
scoring::TierTallies read_tallies(SQLite::Statement& run_tallies);

// A `responses` row as views into the statement's current row: the values
// of RowDecoder::response() without a copy of any text. Valid until the
// statement steps again or the decoder decodes another view.
struct ResponseView {
    std::int64_t id = 0;
    std::int64_t test_run_id = 0;
    std::string_view question_id;
    int tier = 0;
    std::optional<std::string_view> category;
    std::string_view response_text;
    std::string_view verdict;
    std::string_view verdict_normalized;
    std::optional<std::string_view> judge_reasoning;
    std::optional<std::string_view> thought_process;
    std::optional<std::int64_t> response_time_ms;
};

class RowDecoder {
  public:
    // Reads the statement's column names; the statement must outlive the decoder.
    explicit RowDecoder(const SQLite::Statement& statement);

    // The statement's current row.
    TestRun run() const;
    Response response() const;
    // The current row without copies; a text that needs repair is repaired
    // into the decoder's own storage.
    ResponseView response_view();

  private:
    std::optional<int> index(const char* name) const;
    bool is_null(const char* name) const;
    std::int64_t integer(const char* name) const;
    std::string text(const char* name) const;
    std::optional<std::string> optional_text(const char* name) const;
    std::optional<double> optional_real(const char* name) const;
    std::optional<std::int64_t> optional_integer(const char* name) const;

    const SQLite::Statement& statement_;
    // Looked up by the names' views (no string made per lookup).
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const noexcept {
            return std::hash<std::string_view>{}(name);
        }
    };
    std::unordered_map<std::string, int, NameHash, std::equal_to<>> columns_;
    // The positions of the columns response_view() reads (-1: absent),
    // found once, and where it keeps the repaired texts.
    std::array<int, 11> response_columns_{};
    std::array<std::string, 7> repaired_;
};

}  // namespace olb::store
