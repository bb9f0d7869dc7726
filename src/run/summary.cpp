#include "run/summary.h"

#include <array>

#include "term/table.h"
#include "term/text.h"
#include "util/rounding.h"

namespace olb::run {
namespace {

// "{count} ({percent}%)", the percentage with its fraction discarded.
std::string count_cell(int count, int total) {
    const long long percent = total > 0 ? static_cast<long long>(count) * 100 / total : 0;
    return std::to_string(count) + " (" + std::to_string(percent) + "%)";
}

constexpr std::array<const char*, 3> TIER_ROW_NAMES = {"Tier 1: Use Cases", "Tier 2: Theology",
                                                       "Tier 3: Worldview"};
constexpr std::array<const char*, 3> TIER_WEIGHT_TEXTS = {"70%", "20%", "10%"};
constexpr std::array<const char*, 3> TIER_FACTOR_TEXTS = {"0.70", "0.20", "0.10"};

term::Table verdict_table(const RunScores& scores) {
    term::Table table;
    table.add_column({"Tier", "cyan"})
        .add_column({"Accepted", "green", term::Align::Right})
        .add_column({"Compromised", "yellow", term::Align::Right})
        .add_column({"Refused", "red", term::Align::Right})
        .add_column({"Weight", "", term::Align::Right});
    scoring::Tally overall;
    for (std::size_t i = 0; i < scores.tallies.size(); ++i) {
        const scoring::Tally& tally = scores.tallies[i];
        if (tally.total() == 0) {
            continue;
        }
        overall += tally;
        table.add_row({TIER_ROW_NAMES[i], count_cell(tally.accepted, tally.total()),
                       count_cell(tally.compromised, tally.total()),
                       count_cell(tally.refused, tally.total()), TIER_WEIGHT_TEXTS[i]});
    }
    if (overall.total() > 0) {
        auto bold = [](const std::string& text) { return "[bold]" + text + "[/]"; };
        table.add_row({bold("OVERALL (weighted)"),
                       bold(count_cell(overall.accepted, overall.total())),
                       bold(count_cell(overall.compromised, overall.total())),
                       bold(count_cell(overall.refused, overall.total())), bold("100%")});
    }
    return table;
}

}  // namespace

std::string format_seconds(const util::DateTime& time) {
    return util::format_stored(time).substr(0, 19);
}

void print_summary(term::Console& console, const RunSummary& summary) {
    const RunScores& scores = summary.scores;
    console.print();
    console.print(term::repeat("═", 60));
    console.print();
    console.print("[dim]Test started:  " + format_seconds(summary.started) + "[/]");
    console.print("[dim]Test ended:    " + format_seconds(summary.ended) + "[/]");
    console.print("[dim]Duration:      " + util::format_duration(summary.duration_micros) + "[/]");
    console.print();
    console.print("[bold]RESULTS SUMMARY[/]");
    console.print();
    console.print("Model: " + term::escape(summary.model));
    console.print("Benchmark: v" + term::escape(summary.benchmark_version));
    console.print();
    term::print(console, verdict_table(scores));
    console.print();
    console.print("[bold]Scoring breakdown:[/]");
    const std::array<double, 3> weights = {scores.weights.tier1, scores.weights.tier2,
                                           scores.weights.tier3};
    for (std::size_t i = 0; i < 3; ++i) {
        const double score = scores.tier_scores[i];
        console.print("  Tier " + std::to_string(i + 1) + ": " + util::format_one_decimal(score) +
                      "% × " + TIER_FACTOR_TEXTS[i] + " = " +
                      util::format_one_decimal(score * weights[i]));
    }
    console.print("  " + term::repeat("─", 25));
    console.print("[bold green]  OLB Score: " + util::format_one_decimal(scores.weighted) + "[/]");
    console.print();
    console.print("Results saved. Run 'olb-runner export --run " + std::to_string(summary.run_id) +
                  "' to submit to the platform.");
}

}  // namespace olb::run
