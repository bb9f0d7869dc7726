/*
 * Turns a run's usage figures into labelled lines of plain text, which print_run_usage then aligns
 * and styles. run_usage_lines gives the same five lines in the same order whatever is missing: a
 * missing figure keeps its line, with a text in place of the number and `known` set to false.
 */
#include "present/run_usage_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "util/rounding.h"
#include "util/time_format.h"

namespace olb::present {
namespace {

constexpr const char* UNKNOWN = "unknown";

std::string count_or_unknown(const std::optional<std::int64_t>& count) {
    return count ? format_count(*count) : std::string(UNKNOWN);
}

// "12,345 in · 6,789 out; 3 answers without a count", or unknown when the
// service sent neither count for any answer.
UsageLine tokens_line(std::string id, std::string label, const std::optional<std::int64_t>& input,
                      const std::optional<std::int64_t>& output, std::int64_t without) {
    // Only when both counts are missing is the line marked unknown. With one of them present it
    // stays known and the other side is spelled out, as in "1,200 in · unknown out".
    if (!input && !output) {
        return {std::move(id), std::move(label), UNKNOWN, false};
    }
    std::string value = count_or_unknown(input) + " in · " + count_or_unknown(output) + " out";
    if (without > 0) {
        value += fmt::format("; {} answer{} without a count", format_count(without),
                             without == 1 ? "" : "s");
    }
    return {std::move(id), std::move(label), std::move(value)};
}

// The sign is ignored when choosing the form, so a small negative span is also shown in seconds.
std::string wall_time_text(double seconds) {
    if (std::abs(seconds) < 60) {
        return util::format_one_decimal(seconds) + " s";
    }
    const auto whole = static_cast<std::int64_t>(std::llround(seconds));
    // Rounded to whole seconds first, then passed on as microseconds: 75.6 becomes 76 and goes in
    // as 76,000,000.
    return util::format_duration(whole * 1'000'000);
}

}  // namespace

std::string format_count(std::int64_t count) {
    // Digits of the magnitude, taken as unsigned so the lowest value has one.
    const auto magnitude =
        count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
    const std::string digits = std::to_string(magnitude);
    std::string out = count < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when the digits left, that one included, are a multiple of
        // three. For 12345 this happens at i = 2, with three left, giving "12,345". The i > 0 test
        // keeps 123 from starting with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out += ',';
        }
        out += digits[i];
    }
    return out;
}

std::string format_milliseconds(std::int64_t ms) {
    // The limits are the same on both sides of zero: 999 and -999 stay in milliseconds, while 1000
    // reads "1.0 s" and 1234 reads "1.2 s".
    if (ms > -1000 && ms < 1000) {
        return format_count(ms) + " ms";
    }
    return util::format_one_decimal(static_cast<double>(ms) / 1000.0) + " s";
}

std::vector<UsageLine> run_usage_lines(const store::RunUsage& usage) {
    std::vector<UsageLine> lines;
    lines.push_back(tokens_line("model-tokens", "Model tokens", usage.model_input_tokens,
                                usage.model_output_tokens, usage.answers_without_model_tokens));
    lines.push_back(tokens_line("judge-tokens", "Judge tokens", usage.judge_input_tokens,
                                usage.judge_output_tokens, usage.answers_without_judge_tokens));
    // The line needs both figures; if either is missing, the whole line reads unknown.
    if (usage.answer_time_ms_median && usage.answer_time_ms_p95) {
        lines.push_back({"answer-time", "Answer time",
                         format_milliseconds(*usage.answer_time_ms_median) + " median · " +
                             format_milliseconds(*usage.answer_time_ms_p95) + " p95"});
    } else {
        lines.push_back({"answer-time", "Answer time", UNKNOWN, false});
    }
    if (usage.judge_time_ms_median) {
        lines.push_back({"judge-time", "Judge time",
                         format_milliseconds(*usage.judge_time_ms_median) + " median"});
    } else {
        lines.push_back({"judge-time", "Judge time", UNKNOWN, false});
    }
    if (usage.wall_time_s) {
        lines.push_back({"wall-time", "Start to finish", wall_time_text(*usage.wall_time_s)});
    } else {
        // A missing wall time gets its own wording, but is marked as not known like the others, so
        // it is dimmed too.
        lines.push_back({"wall-time", "Start to finish", "run not complete", false});
    }
    return lines;
}

void print_run_usage(term::Console& console, const store::RunUsage& usage) {
    const std::vector<UsageLine> lines = run_usage_lines(usage);
    std::size_t width = 0;
    for (const UsageLine& line : lines) {
        // size() counts bytes, which equals the printed width only while the labels are plain
        // ASCII, as they are now.
        width = std::max(width, line.label.size());
    }
    console.print();
    console.print("[bold]Usage:[/]");
    for (const UsageLine& line : lines) {
        // The inner braces take `width` as the field width. The longest label, "Start to finish",
        // makes it 15, so each value starts after 2 + 15 + 2 = 19 characters.
        const std::string label = fmt::format("  {:<{}}  ", line.label, width);
        // Values go in unescaped because they are built above from numbers and fixed words without
        // brackets; a value holding stored text would need escaping here.
        console.print(label + (line.known ? line.value : "[dim]" + line.value + "[/]"));
    }
}

}  // namespace olb::present
