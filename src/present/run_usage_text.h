#pragma once
// A run's usage figures (store::RunUsage) as the terminal and the report
// show them: five labelled lines, Model tokens, Judge tokens, Answer time
// (median · p95), Judge time (median) and Start to finish. Counts are written with
// thousands separators ("12,345"); a figure no service sent reads "unknown",
// never 0, and a token line names how many answers lacked a count. Times
// under a second read in milliseconds ("820 ms"), longer ones in seconds
// with one decimal ("1.2 s"); a wall time of a minute or more as
// "H:MM:SS". Nothing here throws beyond allocation failures and the
// console's stream errors.
#include <cstdint>
#include <string>
#include <vector>

#include "store/run_usage.h"
#include "term/console.h"

namespace olb::present {

// One line of the block: plain text, no markup.
struct UsageLine {
    std::string id;  // "model-tokens", "judge-tokens", "answer-time", "judge-time", "wall-time"
    std::string label;
    std::string value;
    bool known = true;  // false: the whole figure is unknown
};

std::vector<UsageLine> run_usage_lines(const store::RunUsage& usage);

// A blank line, the heading "Usage:" in bold and the lines, their values
// aligned, an unknown figure dimmed.
void print_run_usage(term::Console& console, const store::RunUsage& usage);

// "12,345"; a minus sign in front of a negative count.
std::string format_count(std::int64_t count);
// "820 ms" under a second, else "1.2 s".
std::string format_milliseconds(std::int64_t ms);

}  // namespace olb::present
