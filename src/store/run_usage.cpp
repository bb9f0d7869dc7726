/*
 * Computes a run's token sums and times in one pass over its answers. The table's own column list
 * is read first and decides which usage columns the query names. The pass then adds up the counts,
 * notes the answers that lack them and collects the times, sorted so that percentiles can be
 * picked by rank. The overload that takes a path opens a connection and a transaction, then passes
 * a statement cache to the overload that does the work.
 */
#include "store/run_usage.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <cmath>
#include <limits>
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
        // Ends the read, so that a statement its owner keeps does not stay open on this result and
        // can be stepped afresh.
        info.reset();
    }
    bool has(std::string_view name) const {
        return std::find(names_.begin(), names_.end(), name) != names_.end();
    }
    // The column's name, or NULL in a file without it.
    std::string operator[](std::string_view name) const {
        // The literal NULL takes the missing column's place in the SELECT, so the positions of the
        // others do not shift and each answer reads as holding no count there.
        return has(name) ? std::string(name) : std::string("NULL");
    }

  private:
    std::vector<std::string> names_;
};

// A sum over the answers that hold a count: null until one does; past the
// largest (or below the lowest) 64-bit integer it stays at that integer.
class Sum {
  public:
    void add(const SQLite::Column& column) {
        if (column.isNull()) {
            return;
        }
        const std::int64_t value = column.getInt64();
        // The first count held makes the sum present, so answers that all hold 0 give 0 and not
        // null.
        std::int64_t sum = sum_.value_or(0);
        // An addition overflows only when both operands have the same sign, so the sign of `value`
        // tells which end was passed: 9223372036854775807 + 1 is stored as 9223372036854775807.
        if (__builtin_add_overflow(sum, value, &sum)) {
            sum = value < 0 ? std::numeric_limits<std::int64_t>::min()
                            : std::numeric_limits<std::int64_t>::max();
        }
        sum_ = sum;
    }
    std::optional<std::int64_t> value() const { return sum_; }

  private:
    std::optional<std::int64_t> sum_;
};

// One pass over the run's usage columns (the index responses_by_usage holds
// them all, so no answer's row is read): the sums and counts added up here,
// which costs a fraction of SQLite's aggregates, and the times collected
// and sorted.
void read_rows(const Columns& columns, const PrepareStatement& prepare, std::int64_t run_id,
               RunUsage& usage, std::vector<std::int64_t>& answer_times,
               std::vector<std::int64_t>& judge_times) {
    // Column names cannot be bound as parameters, so they are joined into the text; they come from
    // the constants above or are the literal NULL. The order here must match the indexes 0 to 5
    // read below.
    SQLite::Statement& select =
        prepare("SELECT " + columns[ANSWER_TIME] + ", " + columns[JUDGE_TIME] + ", " +
                columns[MODEL_INPUT] + ", " + columns[MODEL_OUTPUT] + ", " + columns[JUDGE_INPUT] +
                ", " + columns[JUDGE_OUTPUT] + " FROM responses WHERE test_run_id = ?");
    select.bind(1, run_id);
    Sum model_input, model_output, judge_input, judge_output;
    while (select.executeStep()) {
        const SQLite::Column answer_time = select.getColumn(0);
        if (!answer_time.isNull()) {
            answer_times.push_back(answer_time.getInt64());
        }
        const SQLite::Column judge_time = select.getColumn(1);
        if (!judge_time.isNull()) {
            judge_times.push_back(judge_time.getInt64());
        }
        const SQLite::Column counts[] = {select.getColumn(2), select.getColumn(3),
                                         select.getColumn(4), select.getColumn(5)};
        model_input.add(counts[0]);
        model_output.add(counts[1]);
        judge_input.add(counts[2]);
        judge_output.add(counts[3]);
        // The condition covers both columns, so an answer that lacks input and output adds 1, not
        // 2. The count that is present still goes into its sum.
        usage.answers_without_model_tokens += counts[0].isNull() || counts[1].isNull() ? 1 : 0;
        usage.answers_without_judge_tokens += counts[2].isNull() || counts[3].isNull() ? 1 : 0;
    }
    select.reset();
    usage.model_input_tokens = model_input.value();
    usage.model_output_tokens = model_output.value();
    usage.judge_input_tokens = judge_input.value();
    usage.judge_output_tokens = judge_output.value();
    // nearest_rank() indexes straight into the vector and needs it ascending.
    std::sort(answer_times.begin(), answer_times.end());
    std::sort(judge_times.begin(), judge_times.end());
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
    // Rounds while the value is in tenths of a second: 12,345,678 µs gives 123.45678, rounded to
    // 123, then 12.3 s.
    return std::round(static_cast<double>(micros) / 100'000.0) / 10.0;
}

}  // namespace

std::optional<std::int64_t> nearest_rank(const std::vector<std::int64_t>& sorted, int percent) {
    if (sorted.empty()) {
        return std::nullopt;
    }
    // Signed 64-bit, so that `percent * n` is not computed in int. Adding 99 makes the integer
    // division round up: 20 values at 95 percent give 1999 / 100 = 19, index 18; 3 values at 50
    // percent give 249 / 100 = 2, index 1.
    const auto n = static_cast<std::int64_t>(sorted.size());
    // ceil(percent · n / 100), at least 1.
    const std::int64_t rank = std::max<std::int64_t>(1, (percent * n + 99) / 100);
    return sorted[static_cast<std::size_t>(std::min(rank, n) - 1)];
}

RunUsage read_run_usage(const TestRun& run, const PrepareStatement& prepare) {
    const Columns columns(prepare);
    RunUsage usage;
    std::vector<std::int64_t> answer_times;
    std::vector<std::int64_t> judge_times;
    // Fills and sorts both time vectors, so it has to run before the ranks are taken.
    read_rows(columns, prepare, run.id, usage, answer_times, judge_times);
    usage.answer_time_ms_median = nearest_rank(answer_times, 50);
    usage.answer_time_ms_p95 = nearest_rank(answer_times, 95);
    usage.judge_time_ms_median = nearest_rank(judge_times, 50);
    usage.wall_time_s = wall_time_s(run);
    return usage;
}

RunUsage read_run_usage(const std::filesystem::path& db_path, const TestRun& run) {
    SQLite::Database db = open_reading_connection(db_path, true);
    // Keeps the column list and the rows on one state of the file. It is never committed: its
    // destructor rolls back, which loses nothing because only reads run in it.
    const SQLite::Transaction snapshot(db);
    // Declared after the connection and the transaction, so the statements are destroyed before
    // the rollback and the close.
    std::map<std::string, std::unique_ptr<SQLite::Statement>> statements;
    const PrepareStatement prepare = [&](const std::string& sql) -> SQLite::Statement& {
        // A new text gets an empty slot, filled just below. The map owns the statement, so the
        // reference handed out stays valid until this function returns.
        auto& statement = statements[sql];
        if (!statement) {
            statement = std::make_unique<SQLite::Statement>(db, sql);
        }
        return *statement;
    };
    return read_run_usage(run, prepare);
}

}  // namespace olb::store
