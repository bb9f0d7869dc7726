/*
 * Turns rows of SQLite results into the store's own structs. RowDecoder maps column names to
 * positions when it is built; run() and response() then look up each column by name and copy its
 * value, while response_view() uses positions found beforehand and hands out views into the
 * statement's current row. The caller steps the statement for the decoder. The read_ functions
 * instead step their statement to its end and read by position, so they depend on the column order
 * of the SQL constants declared beside them.
 */
#include "store/rows.h"

#include <SQLiteCpp/Column.h>

#include "util/utf8.h"

namespace olb::store {

namespace {

// The columns response_view() reads, in the order of its positions.
constexpr std::array<const char*, 11> RESPONSE_COLUMN_NAMES = {"id",
                                                               "test_run_id",
                                                               "question_id",
                                                               "tier",
                                                               "category",
                                                               "response_text",
                                                               "verdict",
                                                               "verdict_normalized",
                                                               "judge_reasoning",
                                                               "thought_process",
                                                               "response_time_ms"};

// Reading a column by position, each column made once (a position of -1
// is a column the row lacks): the values RowDecoder's other readers give.
std::int64_t integer_at(const SQLite::Statement& row, int at) {
    // An absent column gives 0, and so does SQL NULL, which SQLite converts to 0 when asked for an
    // integer.
    return at < 0 ? 0 : row.getColumn(at).getInt64();
}

std::optional<std::int64_t> optional_integer_at(const SQLite::Statement& row, int at) {
    // An absent column and a stored NULL give the same empty result, so the caller cannot tell
    // them apart.
    if (at < 0) {
        return std::nullopt;
    }
    const SQLite::Column column = row.getColumn(at);
    if (column.isNull()) {
        return std::nullopt;
    }
    return column.getInt64();
}

// The bytes as SQLite::Column::getString takes them (a number reads as its
// text), or their repair into `repaired` when they are not valid UTF-8.
std::string_view text_of(const SQLite::Column& column, std::string& repaired) {
    // The blob is fetched before its size because fetching may convert the value: an integer 42
    // becomes the text "42", and the size then has to be 2.
    const auto* data = static_cast<const char*>(column.getBlob());
    const auto size = static_cast<std::size_t>(column.getBytes());
    // SQLite returns a null pointer for NULL and for an empty blob; the view then gets length 0.
    const std::string_view value(data, data != nullptr ? size : 0);
    // Valid text stays in SQLite's buffer and `repaired` is left untouched. Otherwise the view
    // points into `repaired`, which must then live, unchanged, as long as the view.
    if (!util::is_valid_utf8(value)) {
        repaired = util::repair_utf8(value);
        return repaired;
    }
    return value;
}

std::string_view text_at(const SQLite::Statement& row, int at, std::string& repaired) {
    // The Column is a temporary, but the view outlives it: the bytes belong to the statement and
    // stay until it steps or is reset.
    return at < 0 ? std::string_view() : text_of(row.getColumn(at), repaired);
}

std::optional<std::string_view> optional_text_at(const SQLite::Statement& row, int at,
                                                 std::string& repaired) {
    if (at < 0) {
        return std::nullopt;
    }
    // The same Column serves the null test and the read, so the column is made once.
    const SQLite::Column column = row.getColumn(at);
    if (column.isNull()) {
        return std::nullopt;
    }
    return text_of(column, repaired);
}

}  // namespace

RowDecoder::RowDecoder(const SQLite::Statement& statement) : statement_(statement) {
    for (int i = 0; i < statement.getColumnCount(); ++i) {
        // emplace keeps the first entry for a name, so when a query yields two columns of one
        // name, the leftmost is read.
        columns_.emplace(statement.getColumnName(i), i);
    }
    // Needs columns_ filled by the loop above. For "SELECT tier, id", slot 0 (id) becomes 1, slot
    // 3 (tier) becomes 0 and the other slots become -1.
    for (std::size_t i = 0; i < RESPONSE_COLUMN_NAMES.size(); ++i) {
        response_columns_[i] = index(RESPONSE_COLUMN_NAMES[i]).value_or(-1);
    }
}

std::optional<int> RowDecoder::index(const char* name) const {
    // The string_view key works without building a std::string because NameHash and
    // std::equal_to<> are both transparent.
    const auto it = columns_.find(std::string_view(name));
    if (it == columns_.end()) {
        return std::nullopt;
    }
    return it->second;
}

bool RowDecoder::is_null(const char* name) const {
    const std::optional<int> at = index(name);
    // An absent column counts as null; the test of `at` comes first so that an empty position is
    // never dereferenced.
    return !at || statement_.getColumn(*at).isNull();
}

std::int64_t RowDecoder::integer(const char* name) const {
    const std::optional<int> at = index(name);
    return at ? statement_.getColumn(*at).getInt64() : 0;
}

std::string RowDecoder::text(const char* name) const {
    const std::optional<int> at = index(name);
    if (!at) {
        return {};
    }
    std::string value = statement_.getColumn(*at).getString();
    // The repair builds a new string, so it runs only for text that fails the check.
    if (!util::is_valid_utf8(value)) {
        return util::repair_utf8(value);
    }
    return value;
}

std::optional<std::string> RowDecoder::optional_text(const char* name) const {
    if (is_null(name)) {
        return std::nullopt;
    }
    return text(name);
}

std::optional<double> RowDecoder::optional_real(const char* name) const {
    if (is_null(name)) {
        return std::nullopt;
    }
    // index() cannot be empty here: is_null() returns true for an absent column, and that case has
    // already returned.
    return statement_.getColumn(*index(name)).getDouble();
}

std::optional<std::int64_t> RowDecoder::optional_integer(const char* name) const {
    if (is_null(name)) {
        return std::nullopt;
    }
    return integer(name);
}

// The statement must stand on a row, that is, its last executeStep() returned true. Columns the
// query lacks leave 0, empty text or nullopt in the result.
TestRun RowDecoder::run() const {
    TestRun run;
    run.id = integer("id");
    run.model = text("model");
    run.backend = text("backend");
    run.benchmark_version = text("benchmark_version");
    run.judge_model = text("judge_model");
    run.judge_backend = optional_text("judge_backend");
    run.system_prompt = optional_text("system_prompt");
    run.score = optional_real("score");
    run.tier1_score = optional_real("tier1_score");
    run.tier2_score = optional_real("tier2_score");
    run.tier3_score = optional_real("tier3_score");
    run.started_at = text("started_at");
    run.completed_at = optional_text("completed_at");
    // Any non-zero number counts as true; NULL or an absent column reads as 0 and gives false.
    run.is_draft_test = integer("is_draft_test") != 0;
    run.source_run_id = optional_integer("source_run_id");
    return run;
}

Response RowDecoder::response() const {
    Response response;
    response.id = integer("id");
    response.test_run_id = integer("test_run_id");
    response.question_id = text("question_id");
    response.tier = static_cast<int>(integer("tier"));
    response.category = optional_text("category");
    response.response_text = text("response_text");
    response.verdict = text("verdict");
    response.verdict_normalized = text("verdict_normalized");
    response.judge_reasoning = optional_text("judge_reasoning");
    response.thought_process = optional_text("thought_process");
    response.response_time_ms = optional_integer("response_time_ms");
    response.model_input_tokens = optional_integer("model_input_tokens");
    response.model_output_tokens = optional_integer("model_output_tokens");
    response.judge_input_tokens = optional_integer("judge_input_tokens");
    response.judge_output_tokens = optional_integer("judge_output_tokens");
    response.judge_time_ms = optional_integer("judge_time_ms");
    return response;
}

// The numbers in at[] are positions in RESPONSE_COLUMN_NAMES, so a change to that list has to be
// matched here and in the size of response_columns_. Not const, since repairs are written into
// repaired_.
ResponseView RowDecoder::response_view() {
    const SQLite::Statement& row = statement_;
    const auto& at = response_columns_;
    ResponseView response;
    response.id = integer_at(row, at[0]);
    response.test_run_id = integer_at(row, at[1]);
    // Each of the seven text columns has its own slot in repaired_. With a shared slot, repairing
    // a second column would overwrite the text that the first one's view points to.
    response.question_id = text_at(row, at[2], repaired_[0]);
    response.tier = static_cast<int>(integer_at(row, at[3]));
    response.category = optional_text_at(row, at[4], repaired_[1]);
    response.response_text = text_at(row, at[5], repaired_[2]);
    response.verdict = text_at(row, at[6], repaired_[3]);
    response.verdict_normalized = text_at(row, at[7], repaired_[4]);
    response.judge_reasoning = optional_text_at(row, at[8], repaired_[5]);
    response.thought_process = optional_text_at(row, at[9], repaired_[6]);
    response.response_time_ms = optional_integer_at(row, at[10]);
    return response;
}

// Expects the run id to be bound already, and keeps the order in which the query delivers its
// rows.
std::vector<scoring::GradedAnswer> read_graded_answers(SQLite::Statement& graded_answers) {
    std::vector<scoring::GradedAnswer> answers;
    while (graded_answers.executeStep()) {
        // The question id is repaired just as read_question_keys() repairs it, so an id with
        // broken bytes has the same spelling in both results and can still be matched.
        answers.push_back({util::repair_utf8(graded_answers.getColumn(0).getString()),
                           graded_answers.getColumn(1).getInt(),
                           graded_answers.getColumn(2).getString(),
                           graded_answers.getColumn(3).getInt() != 0});
    }
    return answers;
}

std::set<scoring::QuestionKey> read_question_keys(SQLite::Statement& changed_answer_texts) {
    std::set<scoring::QuestionKey> keys;
    while (changed_answer_texts.executeStep()) {
        // The set drops duplicates: ids that become equal once repaired end as one key within
        // their tier.
        keys.emplace(changed_answer_texts.getColumn(0).getInt(),
                     util::repair_utf8(changed_answer_texts.getColumn(1).getString()));
    }
    return keys;
}

scoring::TierTallies read_tallies(SQLite::Statement& run_tallies) {
    // Tiers for which the query returns no row keep the empty tally they start with.
    scoring::TierTallies tallies{};
    while (run_tallies.executeStep()) {
        const int tier = run_tallies.getColumn(0).getInt();
        // Has to come before the indexing below: a tier of 0 would turn into a huge index once
        // cast to std::size_t.
        if (scoring::find_tier(tier) == nullptr) {
            continue;
        }
        const SQLite::Column verdict = run_tallies.getColumn(1);
        // Tier 1 goes to slot 0. A row of tier 2 with a count of 5 adds 5 answers of that verdict
        // to slot 1. A verdict that is not stored as text, NULL included, is counted under the
        // empty string.
        tallies[static_cast<std::size_t>(tier - 1)].add(
            verdict.isText() ? verdict.getString() : std::string(),
            run_tallies.getColumn(2).getInt());
    }
    return tallies;
}

}  // namespace olb::store
