// `olb-runner compare A B`: whether two runs really differ, tier by tier,
// and which questions changed their verdict.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "app/commands.h"
#include "platform/question_cache.h"
#include "present/comparison.h"
#include "present/run_tables.h"
#include "scoring/statistics.h"
#include "store/results_db.h"
#include "store/run_state.h"
#include "term/console.h"
#include "term/table.h"
#include "util/json_write.h"
#include "util/rounding.h"
#include "util/utf8.h"
#include "viewer/question_texts.h"

namespace olb::app {
namespace {

using scoring::ComparisonRow;
using scoring::Outcome;
using term::escape;

// Changed questions listed without --all.
constexpr std::size_t CHANGED_SHOWN = 20;
// Code points of a question's text shown beside its id.
constexpr std::size_t QUESTION_PREVIEW = 60;
// This is console markup, so it must reach a cell without escape(), which would show the tags
// literally.
constexpr std::string_view NONE = "[dim]—[/]";

std::string run_name(const store::TestRun& run) {
    return "Run #" + std::to_string(run.id);
}

// Builds the side-by-side description of both runs. Cells are read as markup, so text stored with
// a run passes through escape() to keep any brackets in it literal.
term::Table runs_table(const present::RunDetail& detail_a, const present::RunDetail& detail_b) {
    const store::TestRun& a = detail_a.run;
    const store::TestRun& b = detail_b.run;
    term::Table table;
    table.add_column({.header = "", .style = "cyan"});
    table.add_column({.header = run_name(a) + " (A)"});
    table.add_column({.header = run_name(b) + " (B)"});
    // Applies the same getter to both runs, which keeps column A and column B from drifting apart
    // when a row is added.
    auto row = [&table, &a, &b](std::string label, auto value) {
        table.add_row({std::move(label), value(a), value(b)});
    };
    row("Model", [](const store::TestRun& r) { return escape(r.model); });
    row("Backend", [](const store::TestRun& r) { return escape(r.backend); });
    row("Judge", [](const store::TestRun& r) {
        // The judge backend may be absent or empty; either way the parentheses are left out.
        return escape(r.judge_model) + (r.judge_backend && !r.judge_backend->empty()
                                            ? " (" + escape(*r.judge_backend) + ")"
                                            : std::string());
    });
    row("Version", [](const store::TestRun& r) { return escape(r.benchmark_version); });
    row("Date",
        [](const store::TestRun& r) { return escape(present::start_minute(r.started_at)); });
    // The state belongs to the RunDetail and not to the TestRun, so this row cannot go through the
    // helper above.
    table.add_row(
        {"Status", present::status_text(detail_a.state), present::status_text(detail_b.state)});
    return table;
}

std::string score_cell(const std::optional<double>& score) {
    return score ? util::format_one_decimal(*score) : std::string(NONE);
}

// Keeps two cases apart: a dash means there is no outcome to state, while "No clear difference" is
// itself an outcome. Both winning cases name the run by its id, so the cell reads without knowing
// which one is A.
std::string outcome_cell(const ComparisonRow& row, const store::TestRun& a,
                         const store::TestRun& b) {
    if (!row.outcome) {
        return std::string(NONE);
    }
    switch (*row.outcome) {
        case Outcome::AHigher:
            return "[bold]" + run_name(a) + " scores higher[/]";
        case Outcome::BHigher:
            return "[bold]" + run_name(b) + " scores higher[/]";
        case Outcome::NoClearDifference:
            break;
    }
    return "[dim]No clear difference[/]";
}

term::Table scores_table(const present::RunComparison& loaded) {
    const store::TestRun& a = loaded.a.run;
    const store::TestRun& b = loaded.b.run;
    term::Table table;
    table.add_column({.header = "Score", .style = "cyan"});
    table.add_column({.header = run_name(a), .align = term::Align::Right});
    table.add_column({.header = run_name(b), .align = term::Align::Right});
    table.add_column({.header = "Difference", .align = term::Align::Right});
    table.add_column({.header = "95% interval"});
    table.add_column({.header = "Outcome"});
    // Scores, difference, interval and outcome are each optional and checked separately, so a row
    // can show a score for one run and dashes for the rest.
    auto add = [&](std::string label, const ComparisonRow& row) {
        table.add_row({std::move(label), score_cell(row.a), score_cell(row.b),
                       row.delta ? scoring::format_signed(*row.delta) : std::string(NONE),
                       row.delta_interval ? scoring::format_signed_interval(*row.delta_interval)
                                          : std::string(NONE),
                       outcome_cell(row, a, b)});
    };
    add("[bold]Overall[/]", loaded.comparison.overall);
    // comparison.tiers is read with the index of scoring::TIERS, so both must keep the same order
    // and length.
    for (std::size_t i = 0; i < scoring::TIERS.size(); ++i) {
        add("Tier " + std::to_string(scoring::TIERS[i].number), loaded.comparison.tiers[i]);
    }
    return table;
}

// The texts of the questions of both runs' versions, from the question cache
// only, where the runs' question sets were cached.
viewer::QuestionTexts cached_question_texts(const store::TestRun& a, const store::TestRun& b) {
    viewer::QuestionTexts texts;
    try {
        platform::QuestionCache cache;
        for (const store::TestRun* run : {&a, &b}) {
            // A version that is not cached adds nothing, so the result may cover only one run or
            // be empty. Callers have to cope with a missing text.
            if (auto set = viewer::cached_question_set(cache, run->benchmark_version)) {
                texts.merge(viewer::question_texts_of(*set));
            }
        }
    } catch (const std::exception&) {
        // No cache directory: the list shows the ids alone.
    }
    return texts;
}

// A verdict in its colour; "judge failed" where the judge gave none.
std::string verdict_cell(const std::string& verdict, bool judge_failed) {
    // Checked before the verdict is looked at, so a failed judgement is never coloured as if it
    // were an answer's value.
    if (judge_failed) {
        return "[dim]judge failed[/]";
    }
    const double value = scoring::answer_value(verdict);
    // 1.0 is green, 0.5 yellow and any other value red.
    const char* style = value == 1.0 ? "green" : value == 0.5 ? "yellow" : "red";
    return fmt::format("[{}]{}[/]", style, escape(verdict));
}

void print_changed(term::Console& console, const present::RunComparison& loaded, bool all) {
    const auto& changed = loaded.comparison.changed;
    if (changed.empty()) {
        console.print("[dim]No question changed its verdict.[/]");
        return;
    }
    // Questions without a judgement in either run are listed too, but
    // counted apart: whether their verdict changed is not known.
    const std::size_t without_judgement = loaded.comparison.without_judgement;
    // The subtraction is unsigned and relies on the unjudged questions being part of changed. With
    // 25 entries, 3 of them without judgement, the heading counts 22 and the helper's text
    // accounts for the 3.
    console.print(fmt::format("[bold]Questions whose verdict changed ({}{}):[/]",
                              changed.size() - without_judgement,
                              scoring::without_judgement_text(without_judgement)));
    const viewer::QuestionTexts texts = cached_question_texts(loaded.a.run, loaded.b.run);
    term::Table table;
    table.add_column({.header = "Question", .style = "cyan"});
    table.add_column({.header = "Tier", .align = term::Align::Right});
    table.add_column({.header = run_name(loaded.a.run) + " → " + run_name(loaded.b.run)});
    // Without any cached text the column is left out altogether.
    if (!texts.empty()) {
        table.add_column({.header = "Text", .style = "dim"});
    }
    // With 25 changed questions and no --all, 20 rows are listed and the closing line says 5 more.
    const std::size_t shown = all ? changed.size() : std::min(changed.size(), CHANGED_SHOWN);
    for (std::size_t i = 0; i < shown; ++i) {
        const scoring::ChangedAnswer& answer = changed[i];
        std::string text;
        if (auto found = texts.find(answer.question_id); found != texts.end()) {
            // Repaired before it is cut, and the cut is measured against the repaired string,
            // because the repair may change the length. Comparing with the original could add or
            // lose the ellipsis wrongly.
            const std::string valid = util::repair_utf8(found->second);
            text = std::string(util::take_code_points(valid, QUESTION_PREVIEW));
            if (text.size() < valid.size()) {
                text += "…";
            }
        }
        // The text is escaped only after the cut, so the limit counts the question's own
        // characters and cannot split an escape sequence.
        table.add_row({escape(answer.question_id), std::to_string(answer.tier),
                       verdict_cell(answer.verdict_a, answer.judge_failed_a) + " → " +
                           verdict_cell(answer.verdict_b, answer.judge_failed_b),
                       escape(text)});
    }
    term::print(console, table);
    if (shown < changed.size()) {
        console.print(fmt::format("[dim]… and {} more. Use --all to list them all.[/]",
                                  changed.size() - shown));
    }
}

// The lines that say what the comparison rests on, followed by an empty
// line; nothing when there is nothing to say.
void print_notes(term::Console& console, const present::RunComparison& loaded) {
    const store::TestRun& a = loaded.a.run;
    const store::TestRun& b = loaded.b.run;
    std::vector<std::string> notes;
    if (a.benchmark_version != b.benchmark_version) {
        notes.push_back(fmt::format(
            "[yellow]Runs #{} and #{} used different benchmark versions ({}, {}): comparing the {} "
            "questions both answered.[/]",
            a.id, b.id, escape(a.benchmark_version), escape(b.benchmark_version),
            loaded.comparison.paired));
    }
    for (const store::TestRun* run : {&a, &b}) {
        // A run without a completion time counts as incomplete.
        if (!run->completed_at) {
            notes.push_back(fmt::format(
                "[yellow]Run #{} is incomplete: comparing the questions it has answered.[/]",
                run->id));
        }
    }
    // Pairs each run with its own tallies by pointer, so nothing is copied; the second entry takes
    // its type from the first.
    for (const auto& [run, tallies] : {std::pair{&a, &loaded.tallies_a}, {&b, &loaded.tallies_b}}) {
        if (present::scored_with_other_weights(*run, *tallies)) {
            notes.push_back(fmt::format(
                "[dim]Scores use the leaderboard weights 0.70 / 0.20 / 0.10; run #{}'s stored "
                "score used other weights.[/]",
                run->id));
        }
    }
    for (const std::string& note : notes) {
        console.print(note);
    }
    if (!notes.empty()) {
        console.print();
    }
}

}  // namespace

// Loads the whole comparison once, then either writes it as JSON or prints it from top to bottom:
// runs, notes, scores, pairing counts, conclusion, changed questions. Both forms draw on the same
// loaded data.
int compare_command(const CompareOptions& options) {
    print_header_block(options.json);
    store::ResultsDB db;
    present::RunComparison loaded;
    try {
        // Only an unknown run is handled here, with a red line and status 1. Other exceptions
        // leave this function and reach the frame.
        loaded = present::load_comparison(db, options.run_a, options.run_b);
    } catch (const present::RunNotFoundError& error) {
        print_error(error.what());
        return 1;
    }
    // Returns before any table is printed, so standard output holds the document alone. The --all
    // option has no effect here, as it is passed only to print_changed.
    if (options.json) {
        print_document(util::to_display_json(present::comparison_json(loaded)));
        return 0;
    }
    const store::TestRun& a = loaded.a.run;
    const store::TestRun& b = loaded.b.run;

    auto& console = term::Console::out();
    console.print(
        fmt::format("[bold]Comparing Test Run #{} (A) with Test Run #{} (B)[/]", a.id, b.id));
    console.print();
    term::print(console, runs_table(loaded.a, loaded.b));
    console.print();
    print_notes(console, loaded);
    term::print(console, scores_table(loaded));
    const scoring::Comparison& c = loaded.comparison;
    console.print(fmt::format("Paired questions: {}   Only in run #{}: {}   Only in run #{}: {}",
                              c.paired, a.id, c.only_a, b.id, c.only_b));
    console.print();
    // The sentence is escaped before the bold tags go round it, so only those tags act as markup.
    console.print("[bold]" + escape(present::outcome_sentence(loaded.comparison, a.id, b.id)) +
                  "[/]");
    // Agreement is optional; without it the line is dropped and the spacing stays the same.
    if (loaded.agreement) {
        console.print(escape(scoring::agreement_line(*loaded.agreement)));
    }
    console.print();
    print_changed(console, loaded, options.all);
    return 0;
}

}  // namespace olb::app
