#include "store/run_usage.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string_view>

#include "store/connection.h"
#include "util/time_format.h"

namespace olb::store {
namespace {

constexpr std::string_view MODEL_INPUT = "model_input_tokens";
constexpr std::string_view MODEL_OUTPUT = "model_output_tokens";
constexpr std::string_view JUDGE_INPUT = "judge_input_tokens";
constexpr std::string_view JUDGE_OUTPUT = "judge_output_tokens";
constexpr std::string_view ANSWER_TIME = "response_time_ms";
constexpr std::string_view JUDGE_TIME = "judge_time_ms";

// Which of the usage columns the file's `responses` table has.
class Columns {
  public:
    explicit Columns(const PrepareStatement& prepare) {
        SQLite::Statement& info = prepare("PRAGMA table_info(responses)");
        while (info.executeStep()) {
            names_.push_back(info.getColumn("name").getString());
        }
        info.reset();
    }
    bool has(std::string_view name) const {
        return std::find(names_.begin(), names_.end(), name) != names_.end();
    }
    // The column's name, or NULL in a file without it.
    std::string operator[](std::string_view name) const {
        return has(name) ? std::string(name) : std::string("NULL");
    }

  private:
    std::vector<std::string> names_;
};

// The sum of a column over the answers holding it, null when none does;
// total() adds in floating point (exact for whole numbers below 2^53) and
// so cannot overflow, and the cast saturates.
std::string sum_of(const std::string& column) {
    return "CASE WHEN count(" + column + ") = 0 THEN NULL ELSE CAST(total(" + column +
           ") AS INTEGER) END";
}

// The answers lacking either of two counts.
std::string lacking(const std::string& input, const std::string& output) {
    return "coalesce(sum(" + input + " IS NULL OR " + output + " IS NULL), 0)";
}

std::optional<std::int64_t> optional_integer(const SQLite::Column& column) {
    if (column.isNull()) {
        return std::nullopt;
    }
    return column.getInt64();
}

void read_sums(const Columns& columns, const PrepareStatement& prepare, std::int64_t run_id,
               RunUsage& usage) {
    const std::string sql = "SELECT " + sum_of(columns[MODEL_INPUT]) + ", " +
                            sum_of(columns[MODEL_OUTPUT]) + ", " + sum_of(columns[JUDGE_INPUT]) +
                            ", " + sum_of(columns[JUDGE_OUTPUT]) + ", " +
                            lacking(columns[MODEL_INPUT], columns[MODEL_OUTPUT]) + ", " +
                            lacking(columns[JUDGE_INPUT], columns[JUDGE_OUTPUT]) +
                            " FROM responses WHERE test_run_id = ?";
    SQLite::Statement& sums = prepare(sql);
    sums.bind(1, run_id);
    if (sums.executeStep()) {
        usage.model_input_tokens = optional_integer(sums.getColumn(0));
        usage.model_output_tokens = optional_integer(sums.getColumn(1));
        usage.judge_input_tokens = optional_integer(sums.getColumn(2));
        usage.judge_output_tokens = optional_integer(sums.getColumn(3));
        usage.answers_without_model_tokens = sums.getColumn(4).getInt64();
        usage.answers_without_judge_tokens = sums.getColumn(5).getInt64();
    }
    sums.reset();
}

// The run's values of a time column, ascending; none in a file without it.
std::vector<std::int64_t> sorted_times(const Columns& columns, std::string_view column,
                                       const PrepareStatement& prepare, std::int64_t run_id) {
    std::vector<std::int64_t> times;
    if (!columns.has(column)) {
        return times;
    }
    const std::string name(column);
    SQLite::Statement& select =
        prepare("SELECT " + name + " FROM responses WHERE test_run_id = ? AND " + name +
                " IS NOT NULL ORDER BY " + name);
    select.bind(1, run_id);
    while (select.executeStep()) {
        times.push_back(select.getColumn(0).getInt64());
    }
    select.reset();
    return times;
}

std::optional<double> wall_time_s(const TestRun& run) {
    if (!run.completed_at) {
        return std::nullopt;
    }
    const auto started = util::parse_datetime(run.started_at);
    const auto completed = util::parse_datetime(*run.completed_at);
    if (!started || !completed) {
        return std::nullopt;
    }
    const std::int64_t micros = util::to_epoch_micros(*completed) - util::to_epoch_micros(*started);
    return std::round(static_cast<double>(micros) / 100'000.0) / 10.0;
}

}  // namespace

std::optional<std::int64_t> nearest_rank(const std::vector<std::int64_t>& sorted, int percent) {
    if (sorted.empty()) {
        return std::nullopt;
    }
    const auto n = static_cast<std::int64_t>(sorted.size());
    // ceil(percent · n / 100), at least 1.
    const std::int64_t rank = std::max<std::int64_t>(1, (percent * n + 99) / 100);
    return sorted[static_cast<std::size_t>(std::min(rank, n) - 1)];
}

RunUsage read_run_usage(const TestRun& run, const PrepareStatement& prepare) {
    const Columns columns(prepare);
    RunUsage usage;
    read_sums(columns, prepare, run.id, usage);
    const std::vector<std::int64_t> answer_times =
        sorted_times(columns, ANSWER_TIME, prepare, run.id);
    usage.answer_time_ms_median = nearest_rank(answer_times, 50);
    usage.answer_time_ms_p95 = nearest_rank(answer_times, 95);
    usage.judge_time_ms_median =
        nearest_rank(sorted_times(columns, JUDGE_TIME, prepare, run.id), 50);
    usage.wall_time_s = wall_time_s(run);
    return usage;
}

RunUsage read_run_usage(const std::filesystem::path& db_path, const TestRun& run) {
    SQLite::Database db = open_reading_connection(db_path);
    const SQLite::Transaction snapshot(db);
    std::map<std::string, std::unique_ptr<SQLite::Statement>> statements;
    const PrepareStatement prepare = [&](const std::string& sql) -> SQLite::Statement& {
        auto& statement = statements[sql];
        if (!statement) {
            statement = std::make_unique<SQLite::Statement>(db, sql);
        }
        return *statement;
    };
    return read_run_usage(run, prepare);
}

}  // namespace olb::store
