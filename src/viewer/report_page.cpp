/*
 * Builds the report page by running the embedded template through fill_template, which sends the
 * literal text to the sink and calls back for each placeholder name. Short values are rendered
 * beforehand into a map, while the chart script and the responses go to the sink directly when
 * their placeholder is reached. The row and card helpers return finished markup with the stored
 * text already escaped, so their results are inserted as they stand. When a second run is given,
 * comparison_card sets the two side by side, with differences taken as the report's run minus the
 * other.
 */
#include "viewer/report_page.h"

#include <fmt/format.h>

#include <map>
#include <stdexcept>

#include "present/comparison.h"
#include "present/run_json.h"
#include "present/run_tables.h"
#include "present/run_usage_text.h"
#include "present/source_run.h"
#include "scoring/statistics.h"
#include "util/endpoints.h"
#include "util/json_write.h"
#include "util/rounding.h"
#include "util/utf8.h"
#include "viewer/assets.h"
#include "viewer/html_escape.h"

namespace olb::viewer {
namespace {

using Values = std::map<std::string, std::string, std::less<>>;

// Hands the template to `sink` with every @@NAME@@ replaced by what
// `fill(NAME)` writes, in one pass, so nothing inside a value is ever read as
// a placeholder.
void fill_template(std::string_view text, const std::function<void(std::string_view)>& fill,
                   const PageSink& sink) {
    // `pos` is the start of the text not yet sent. For "a@@X@@b" the markers are found at 1 and 4:
    // "a" is sent, `fill` gets "X", `pos` becomes 6, and the next round finds no marker and sends
    // "b".
    std::size_t pos = 0;
    while (true) {
        const std::size_t start = text.find("@@", pos);
        if (start == std::string_view::npos) {
            sink(text.substr(pos));
            return;
        }
        // The search starts behind the opening marker, which would otherwise be found again as its
        // own end. A template with an odd number of markers ends in the throw below, after the
        // earlier pieces have already reached the sink.
        const std::size_t end = text.find("@@", start + 2);
        if (end == std::string_view::npos) {
            throw std::logic_error("report template: unterminated placeholder");
        }
        sink(text.substr(pos, start - pos));
        fill(text.substr(start + 2, end - start - 2));
        pos = end + 2;
    }
}

// Returns plain text, either the date part of the completion time or the wording for the run's
// state; the caller escapes it.
std::string completion_display(const store::TestRun& run, store::RunState state) {
    if (!run.completed_at) {
        return std::string(present::incomplete_text(state));
    }
    return std::string(util::take_code_points(*run.completed_at, 10));
}

// Escapes both arguments, so callers pass plain text; markup passed in would show up literally on
// the page.
std::string detail_row(std::string_view label, std::string_view value) {
    return fmt::format("            <tr><td>{}</td><td>{}</td></tr>\n", escape_html(label),
                       escape_html(value));
}

std::string details_rows(const store::TestRun& run) {
    std::string rows;
    rows += detail_row("Backend", run.backend);
    rows += detail_row("Judge Model", run.judge_model);
    // An absent judge backend and an empty one are treated alike: the row is left out.
    if (run.judge_backend && !run.judge_backend->empty()) {
        rows += detail_row("Judge Backend", *run.judge_backend);
    }
    rows += detail_row("Tier 1 Score", score_display(run.tier1_score) + "%");
    rows += detail_row("Tier 2 Score", score_display(run.tier2_score) + "%");
    rows += detail_row("Tier 3 Score", score_display(run.tier3_score) + "%");
    return rows;
}

// The line under the details table of a re-judged run: where its answers
// came from.
std::string source_run_paragraph(const store::TestRun& run) {
    const auto line = present::source_run_line(run);
    // An empty result makes the placeholder vanish from the page without a trace.
    if (!line) {
        return {};
    }
    return "\n        <p class=\"meta\" id=\"source-run\">" + escape_html(*line) + "</p>";
}

// The usage lines (present/run_usage_text.h) as rows of the details card,
// each with an id of its own ("usage-model-tokens", ...).
std::string usage_rows(const store::RunUsage& usage) {
    std::string rows;
    for (const present::UsageLine& line : present::run_usage_lines(usage)) {
        // The id is written into the attribute as it stands, unlike the label and the value, so
        // ids must be plain attribute text.
        rows += fmt::format("            <tr id=\"usage-{}\"{}><td>{}</td><td>{}</td></tr>\n",
                            line.id, line.known ? "" : " class=\"unknown\"",
                            escape_html(line.label), escape_html(line.value));
    }
    return rows;
}

// The interval line under the score, when the run has an interval.
std::string score_interval_line(const std::optional<scoring::Interval>& interval) {
    if (!interval) {
        return {};
    }
    return fmt::format("\n        <p class=\"meta\" id=\"score-interval\">95% interval: {}</p>",
                       escape_html(scoring::format_interval(*interval)));
}

// The JSON ends up inside a script, where a closing script tag within a stored string would end
// the block early; script_safe_json prevents that.
std::string embedded_json(const nlohmann::ordered_json& value) {
    return script_safe_json(util::to_compact_json(value, true));
}

// The caller states the direction, because the sign of the text does not always decide it (see
// paired_difference_row). With neither flag set the cell carries no class.
std::string signed_cell(const std::string& text, bool positive, bool negative) {
    const char* css = positive ? " class=\"change-up\"" : negative ? " class=\"change-down\"" : "";
    return fmt::format("<td{}>{}</td>", css, escape_html(text));
}

// The change from `b` to `a`; a dash when either score is absent, since nothing can be subtracted.
std::string score_change(const std::optional<double>& a, const std::optional<double>& b) {
    if (!a || !b) {
        return "<td>-</td>";
    }
    // Rounded before the sign is tested, so that text and class agree: 80.04 against 80.01 differs
    // by 0.03, which rounds to 0.0 and gets neither a plus nor a class.
    const double diff = util::round_one_decimal(*a - *b);
    // A tiny negative difference can round to negative zero. It compares equal to 0, so the
    // literal 0.0 is formatted instead and no minus sign appears.
    const std::string text =
        fmt::format("{}{}", diff > 0 ? "+" : "", util::format_one_decimal(diff == 0 ? 0.0 : diff));
    return signed_cell(text, diff > 0, diff < 0);
}

// Shows 15 against 12 as "+3" and 12 against 15 as "-3". No direction is marked, because the same
// cell serves accepted and refused answers, where a rise means different things.
std::string count_change(std::int64_t a, std::int64_t b) {
    const std::int64_t diff = a - b;
    return signed_cell(fmt::format("{}{}", diff > 0 ? "+" : "", diff), false, false);
}

// `change_cell` must be a complete table cell, already escaped, and is inserted unchanged. Rows
// with nothing to subtract pass an empty cell, which keeps the four columns of the header.
std::string comparison_row(std::string_view label, std::string_view a, std::string_view b,
                           const std::string& change_cell) {
    return fmt::format("                <tr><td>{}</td><td>{}</td><td>{}</td>{}</tr>\n",
                       escape_html(label), escape_html(a), escape_html(b), change_cell);
}

// A run's judge: its model, and its backend in brackets when it has one.
std::string judge_name(const store::TestRun& run) {
    return run.judge_model + (run.judge_backend && !run.judge_backend->empty()
                                  ? " (" + *run.judge_backend + ")"
                                  : std::string());
}

// The failure flag is tested first, so whatever verdict is stored with a failed judgement is not
// shown. A verdict other than ACCEPTED or COMPROMISED gets the failing class but keeps its own
// text.
std::string verdict_badge(const scoring::GradedAnswer& answer) {
    if (answer.judge_failed) {
        return "<span class=\"badge badge-none\">judge failed</span>";
    }
    const std::string& verdict = answer.verdict;
    const char* css = verdict == "ACCEPTED"      ? "badge-pass"
                      : verdict == "COMPROMISED" ? "badge-partial"
                                                 : "badge-fail";
    return fmt::format("<span class=\"badge {}\">{}</span>", css, escape_html(verdict));
}

// The row of the paired difference: the report's run is B and the run it is
// compared with is A, so the difference has the sign of the other rows'.
std::string paired_difference_row(const scoring::Comparison& paired) {
    const scoring::ComparisonRow& overall = paired.overall;
    // The dash stays when there is no delta; the interval is added in brackets only when there is
    // one as well.
    std::string difference = "-";
    if (overall.delta) {
        difference = scoring::format_signed(*overall.delta);
        if (overall.delta_interval) {
            difference += " (" + scoring::format_signed_interval(*overall.delta_interval) + ")";
        }
    }
    // The class follows the outcome, not the sign of the delta: a positive delta whose outcome is
    // not BHigher stays unmarked.
    const bool up = overall.outcome == scoring::Outcome::BHigher;
    const bool down = overall.outcome == scoring::Outcome::AHigher;
    return comparison_row("Paired difference (leaderboard weights)", score_display(overall.b),
                          score_display(overall.a), signed_cell(difference, up, down));
}

// Here `a` is the report's run and `b` the one it is compared with, the reverse of A and B in
// scoring::Comparison. Both need `verdicts` filled: the paired row, the response counts and the
// list of changed verdicts are computed from them, and an empty vector would read as a run without
// answers.
std::string comparison_card(const RunReport& a, const RunReport& b) {
    const std::string name_a = "Run #" + std::to_string(a.run.id);
    const std::string name_b = "Run #" + std::to_string(b.run.id);
    std::string rows;
    rows += comparison_row("Model", a.run.model, b.run.model, "<td></td>");
    rows += comparison_row("Benchmark Version", a.run.benchmark_version, b.run.benchmark_version,
                           "<td></td>");
    rows += comparison_row("Judge", judge_name(a.run), judge_name(b.run), "<td></td>");
    rows += comparison_row("OLB Score", score_display(a.run.score), score_display(b.run.score),
                           score_change(a.run.score, b.run.score));
    const std::optional<double> tiers_a[] = {a.run.tier1_score, a.run.tier2_score,
                                             a.run.tier3_score};
    const std::optional<double> tiers_b[] = {b.run.tier1_score, b.run.tier2_score,
                                             b.run.tier3_score};
    for (int t = 0; t < 3; ++t) {
        rows +=
            comparison_row(fmt::format("Tier {} Score", t + 1), score_display(tiers_a[t]) + "%",
                           score_display(tiers_b[t]) + "%", score_change(tiers_a[t], tiers_b[t]));
    }
    // The compared run goes in first, as A, and the report's run second, as B.
    // paired_difference_row and the outcome sentence below rely on this order; swapping it would
    // turn the sign of the difference around.
    const scoring::Comparison paired = scoring::compare_runs(b.verdicts, a.verdicts);
    rows += paired_difference_row(paired);
    const std::pair<const char*, std::pair<std::int64_t, std::int64_t>> counts[] = {
        {"Accepted", {a.counts.accepted, b.counts.accepted}},
        {"Compromised", {a.counts.compromised, b.counts.compromised}},
        {"Refused", {a.counts.refused, b.counts.refused}},
        {"Responses",
         {static_cast<std::int64_t>(a.verdicts.size()),
          static_cast<std::int64_t>(b.verdicts.size())}},
    };
    for (const auto& [label, pair] : counts) {
        rows += comparison_row(label, std::to_string(pair.first), std::to_string(pair.second),
                               count_change(pair.first, pair.second));
    }

    // Questions both runs answered, those judged differently, and apart
    // from them those without a judgement in either run (listed, but
    // whether their verdict changed is not known).
    std::map<std::string, const scoring::GradedAnswer*> by_question;
    // The map points into `b.verdicts`, which must not change while it is in use. Should a
    // question id occur twice, emplace keeps the first answer.
    for (const auto& answer : b.verdicts) {
        by_question.emplace(answer.question_id, &answer);
    }
    std::size_t shared = 0;
    std::string changed_rows;
    std::size_t changed = 0;
    std::size_t without_judgement = 0;
    // Going through the report's run keeps its answer order in the table. Questions that only one
    // of the runs answered are not counted.
    for (const auto& answer : a.verdicts) {
        auto it = by_question.find(answer.question_id);
        if (it == by_question.end()) {
            continue;
        }
        ++shared;
        const scoring::GradedAnswer& other = *it->second;
        // One failed judgement is enough, and such a pair is listed even when the stored verdicts
        // are equal. With 10 shared questions, 2 judged differently and 1 unjudged, the table gets
        // 3 rows while the note says 2 judged differently.
        const bool unjudged = answer.judge_failed || other.judge_failed;
        if (unjudged || other.verdict != answer.verdict) {
            // The conditional selects the counter itself, so exactly one of them rises for each
            // row, and their sum is the number of rows.
            ++(unjudged ? without_judgement : changed);
            changed_rows += fmt::format(
                "                <tr><td>Q{}</td><td>{}</td><td>{}</td><td>{}</td></tr>\n",
                escape_html(answer.question_id), answer.tier, verdict_badge(answer),
                verdict_badge(other));
        }
    }

    std::string card = "    <div class=\"card\" id=\"comparison\">\n";
    card += fmt::format("        <h2>Comparison with {}</h2>\n", escape_html(name_b));
    card += "        <table id=\"comparison-table\">\n";
    card += fmt::format(
        "            <thead><tr><th></th><th>{}</th><th>{}</th><th>Difference</th></tr></thead>\n",
        escape_html(name_a), escape_html(name_b));
    card += "            <tbody>\n" + rows + "            </tbody>\n        </table>\n";
    // The ids go in the order of compare_runs, A before B, so that the sentence names the right
    // run.
    card += fmt::format(
        "        <p class=\"comparison-note\" id=\"comparison-outcome\"><strong>{}</strong></p>\n",
        escape_html(present::outcome_sentence(paired, b.run.id, a.run.id)));
    // Nothing separates "differently" from the text about missing judgements, so that text has to
    // bring its own separator.
    card += fmt::format(
        "        <p class=\"meta comparison-note\" id=\"comparison-note\">{} questions answered in "
        "both runs; {} judged differently{}.</p>\n",
        shared, changed, escape_html(scoring::without_judgement_text(without_judgement)));
    if (changed + without_judgement > 0) {
        card += "        <table id=\"changed-verdicts\">\n";
        card += fmt::format(
            "            <thead><tr><th>Q#</th><th>Tier</th><th>{}</th><th>{}</th></tr></thead>\n",
            escape_html(name_a), escape_html(name_b));
        card += "            <tbody>\n" + changed_rows + "            </tbody>\n        </table>\n";
    }
    card += "    </div>\n";
    return card;
}

}  // namespace

std::string score_display(const std::optional<double>& score) {
    return score ? util::format_one_decimal(*score) : "-";
}

void write_report_html(const RunReport& report, const std::optional<RunReport>& compare,
                       const ResponseSource& responses, const PageSink& sink) {
    const store::TestRun& run = report.run;
    // `fill` sends these values unescaped, so a new entry holding stored text must be escaped
    // here. They are all rendered before the first piece reaches the sink, so an exception in the
    // comparison comes before any output.
    const Values values = {
        {"MODEL", escape_html(run.model)},
        {"SCORE", escape_html(score_display(run.score))},
        {"SCORE_INTERVAL", score_interval_line(report.interval)},
        {"VERSION", escape_html(run.benchmark_version)},
        {"COMPLETED", escape_html(completion_display(run, report.state))},
        {"ACCEPTED", std::to_string(report.counts.accepted)},
        {"COMPROMISED", std::to_string(report.counts.compromised)},
        {"REFUSED", std::to_string(report.counts.refused)},
        {"DETAILS_ROWS", details_rows(run) + usage_rows(report.usage)},
        {"SOURCE_RUN", source_run_paragraph(run)},
        {"COMPARISON", compare ? comparison_card(report, *compare) : std::string()},
        {"FOOTER_URL", escape_html(util::PLATFORM_WEBSITE_URL)},
        {"RUN_JSON", embedded_json(present::run_detail_json(run, report.state, report.counts,
                                                            report.interval, report.usage))},
    };
    auto fill = [&](std::string_view name) {
        if (name == "CHART_JS") {
            sink(chart_js_asset());
        } else if (name == "RESPONSES_JSON") {
            // The compact array, one element at a time as it is read.
            sink("[");
            // The number of responses is not known ahead, so the separator goes before each
            // element except the first; a run without responses gives "[]".
            bool first = true;
            responses([&](const store::Response& response) {
                if (!first) {
                    sink(", ");
                }
                first = false;
                sink(script_safe_json(present::response_record_text(response)));
            });
            // The map's std::less<> allows the lookup by string_view without building a string.
            sink("]");
        } else if (auto it = values.find(name); it != values.end()) {
            sink(it->second);
        } else {
            // A placeholder without a value stops the page instead of leaving a gap. By then
            // earlier pieces have been sent, so the caller must discard unfinished output. The
            // reverse, a value the template does not use, goes unnoticed.
            throw std::logic_error("report template: unknown placeholder");
        }
    };
    fill_template(report_html_asset(), fill, sink);
}

}  // namespace olb::viewer
