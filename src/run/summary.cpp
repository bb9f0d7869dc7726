/*
 * Renders a finished run as console markup in a fixed order: times, verdict table, arithmetic per
 * tier, weighted score, closing hint. The scores arrive ready in the summary; mainly the share
 * percentages and the interval are worked out here. Table and breakdown use one index for the
 * tallies, tier scores, weights and `scoring::TIERS`, so all of them must keep the same tier
 * order.
 */
#include "run/summary.h"

#include <fmt/format.h>

#include "scoring/statistics.h"
#include "term/table.h"
#include "term/text.h"
#include "util/rounding.h"

namespace olb::run {
namespace {

// "{count} ({percent}%)", the percentage with its fraction discarded.
std::string count_cell(int count, int total) {
    // Widened before the multiplication so that count * 100 cannot overflow an int, and a total of
    // 0 gives 0% instead of a division by zero. 2 of 3 gives 200 / 3 = 66, so a row's percentages
    // may add up to less than 100.
    const long long percent = total > 0 ? static_cast<long long>(count) * 100 / total : 0;
    return std::to_string(count) + " (" + std::to_string(percent) + "%)";
}

term::Table verdict_table(const RunScores& scores) {
    term::Table table;
    table.add_column({"Tier", "cyan"})
        .add_column({"Accepted", "green", term::Align::Right})
        .add_column({"Compromised", "yellow", term::Align::Right})
        .add_column({"Refused", "red", term::Align::Right})
        .add_column({"Weight", "", term::Align::Right});
    for (std::size_t i = 0; i < scores.tallies.size(); ++i) {
        const scoring::Tally& tally = scores.tallies[i];
        // A tier without verdicts gets no row here, although the scoring breakdown still lists it.
        if (tally.total() == 0) {
            continue;
        }
        table.add_row(
            {scoring::tier_label(scoring::TIERS[i]), count_cell(tally.accepted, tally.total()),
             count_cell(tally.compromised, tally.total()), count_cell(tally.refused, tally.total()),
             scoring::weight_percent(scores.weights.at(i))});
    }
    const scoring::Tally overall = scoring::overall(scores.tallies);
    // Without a single verdict the overall row is left out too, and the table has no rows.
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
    // 19 is the length of "YYYY-MM-DD HH:MM:SS"; whatever the stored form holds after the seconds
    // is cut off.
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
    // Model and version are free text, so they are escaped: a square bracket in them could
    // otherwise be read as markup.
    console.print("Model: " + term::escape(summary.model));
    console.print("Benchmark: v" + term::escape(summary.benchmark_version));
    console.print();
    term::print(console, verdict_table(scores));
    console.print();
    console.print("[bold]Scoring breakdown:[/]");
    for (std::size_t i = 0; i < scoring::TIERS.size(); ++i) {
        const scoring::Tier& tier = scoring::TIERS[i];
        const double score = scores.tier_scores[i];
        // The product uses the unrounded score, so it can differ from what the printed figures
        // suggest: 12.46 with a weight of 0.7 prints 12.5 and 8.7, while 12.5 × 0.7 would be 8.75.
        console.print("  Tier " + std::to_string(tier.number) + ": " +
                      util::format_one_decimal(score) + "% × " +
                      scoring::weight_factor(scores.weights.at(i)) + " = " +
                      util::format_one_decimal(score * scores.weights.at(i)));
    }
    console.print("  " + term::repeat("─", 25));
    console.print("[bold green]  OLB Score: " + util::format_one_decimal(scores.weighted) + "[/]");
    // When no interval comes back for these tallies, the score is printed without one.
    if (auto interval = scoring::stored_score_interval(scores.weighted, scores.tallies)) {
        console.print("[dim]  95% interval: " + scoring::format_interval(*interval) + "[/]");
    }
    console.print();
    const FailureCounts& failures = summary.failures;
    // The early return keeps the invitation to submit and the failure text from appearing
    // together.
    if (failures.failed_answers == 0 && failures.failed_judgements == 0) {
        console.print("Results saved. Run 'olb-runner export --run " +
                      std::to_string(summary.run_id) + "' to submit to the platform.");
        return;
    }
    // Built from one or two parts: 2 failed answers of 40 and 1 failed judgement give "2 of 40
    // answers failed; 1 judgement failed", while judgements alone start without the "; ".
    std::string counts;
    if (failures.failed_answers > 0) {
        counts = fmt::format("{} of {} answers failed", failures.failed_answers, failures.answers);
    }
    if (failures.failed_judgements > 0) {
        counts +=
            fmt::format("{}{} judgement{} failed", counts.empty() ? "" : "; ",
                        failures.failed_judgements, failures.failed_judgements == 1 ? "" : "s");
    }
    console.print("[yellow]" + counts + "[/]");
    console.print("These answers were stored as errors; check the service before you submit.");
    if (!summary.retry_errors_command.empty()) {
        console.print("Re-ask them with: [cyan]" + term::escape(summary.retry_errors_command) +
                      "[/]");
    }
}

}  // namespace olb::run
