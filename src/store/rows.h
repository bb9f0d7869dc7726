#pragma once
// Decoding stored rows: a `test_runs` row into a TestRun and a `responses`
// row into a Response, by column name, so a query may select the columns in
// any order, or `*` from a file made by an older version: a column the
// statement lacks reads as null, 0 or empty. Texts from the file are
// repaired to valid UTF-8 where they enter.
// Throws SQLite::Exception when a value cannot be read.
#include <SQLiteCpp/Statement.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "store/results_db.h"

namespace olb::store {

// The order of a list of runs: newest start first, the later row first
// among runs that started at the same time.
inline constexpr std::string_view NEWEST_RUNS_FIRST = "ORDER BY started_at DESC, id DESC";
// A stored answer whose model call or judgement failed.
inline constexpr std::string_view FAILED_ANSWER =
    "(substr(response_text, 1, 8) = '[ERROR: ' OR "
    "substr(judge_reasoning, 1, 13) = 'Judge error: ')";

class RowDecoder {
  public:
    // Reads the statement's column names; the statement must outlive the decoder.
    explicit RowDecoder(const SQLite::Statement& statement);

    // The statement's current row.
    TestRun run() const;
    Response response() const;

  private:
    std::optional<int> index(const char* name) const;
    bool is_null(const char* name) const;
    std::int64_t integer(const char* name) const;
    std::string text(const char* name) const;
    std::optional<std::string> optional_text(const char* name) const;
    std::optional<double> optional_real(const char* name) const;
    std::optional<std::int64_t> optional_integer(const char* name) const;

    const SQLite::Statement& statement_;
    std::unordered_map<std::string, int> columns_;
};

}  // namespace olb::store
