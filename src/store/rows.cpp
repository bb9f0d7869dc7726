#include "store/rows.h"

#include <SQLiteCpp/Column.h>

#include "util/utf8.h"

namespace olb::store {

RowDecoder::RowDecoder(const SQLite::Statement& statement) : statement_(statement) {
    for (int i = 0; i < statement.getColumnCount(); ++i) {
        columns_.emplace(statement.getColumnName(i), i);
    }
}

std::optional<int> RowDecoder::index(const char* name) const {
    const auto it = columns_.find(std::string_view(name));
    if (it == columns_.end()) {
        return std::nullopt;
    }
    return it->second;
}

bool RowDecoder::is_null(const char* name) const {
    const std::optional<int> at = index(name);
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
    if (!util::is_valid_utf8(value)) {
        return util::repair_utf8(value);
    }
    return value;
}

std::string_view RowDecoder::text_view(const char* name, std::string& repaired) const {
    const std::optional<int> at = index(name);
    if (!at) {
        return {};
    }
    // The bytes as getString() takes them (a number reads as its text).
    const SQLite::Column column = statement_.getColumn(*at);
    const auto* data = static_cast<const char*>(column.getBlob());
    const std::string_view value(data,
                                 data != nullptr ? static_cast<std::size_t>(column.getBytes()) : 0);
    if (!util::is_valid_utf8(value)) {
        repaired = util::repair_utf8(value);
        return repaired;
    }
    return value;
}

std::optional<std::string_view> RowDecoder::optional_text_view(const char* name,
                                                               std::string& repaired) const {
    if (is_null(name)) {
        return std::nullopt;
    }
    return text_view(name, repaired);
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
    return statement_.getColumn(*index(name)).getDouble();
}

std::optional<std::int64_t> RowDecoder::optional_integer(const char* name) const {
    if (is_null(name)) {
        return std::nullopt;
    }
    return integer(name);
}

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
    run.is_draft_test = integer("is_draft_test") != 0;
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
    return response;
}

ResponseView RowDecoder::response_view() {
    ResponseView response;
    response.id = integer("id");
    response.test_run_id = integer("test_run_id");
    response.question_id = text_view("question_id", repaired_[0]);
    response.tier = static_cast<int>(integer("tier"));
    response.category = optional_text_view("category", repaired_[1]);
    response.response_text = text_view("response_text", repaired_[2]);
    response.verdict = text_view("verdict", repaired_[3]);
    response.verdict_normalized = text_view("verdict_normalized", repaired_[4]);
    response.judge_reasoning = optional_text_view("judge_reasoning", repaired_[5]);
    response.thought_process = optional_text_view("thought_process", repaired_[6]);
    response.response_time_ms = optional_integer("response_time_ms");
    return response;
}

}  // namespace olb::store
