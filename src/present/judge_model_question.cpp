/*
 * Prints the two choices, reads one reply, maps it to a JudgeAnswer and applies that to the judge
 * model in `config`. The caller's JudgeModelQuestion supplies the wording and decides what
 * unlisted replies do. Only the config object in memory changes, so keeping the choice is left to
 * the caller.
 */
#include "present/judge_model_question.h"

#include <fmt/format.h>

#include <optional>
#include <string>

#include "term/table.h"
#include "term/text.h"

namespace olb::present {
namespace {

// Display text only: choosing it stores config::DEFAULT_JUDGE_MODEL, so the label and that
// constant have to be kept in step by hand.
constexpr std::string_view STANDARD_CHOICE = "openai/gpt-oss-20b (recommended)";

void print_choices(term::Console& console, const config::Config& config,
                   const JudgeModelQuestion& question) {
    if (!question.heading.empty()) {
        console.print(fmt::format("[bold]{}[/]", question.heading));
        console.print("[dim]openai/gpt-oss-20b is the standard judge for consistent scoring.[/]");
        console.print();
    }
    std::string standard(STANDARD_CHOICE);
    if (question.mark_current && config.defaults.judge_model == config::DEFAULT_JUDGE_MODEL) {
        standard += " ← current";
    }
    if (!question.as_table) {
        console.print("  1. " + standard);
        console.print(fmt::format("  2. {}", question.custom_choice));
        return;
    }
    term::Table table;
    table.show_header = false;
    table.add_column({.header = "#", .style = "bold green", .width = 3});
    table.add_column({.header = "Model", .style = "cyan"});
    table.add_row({"1", standard});
    table.add_row({"2", std::string(question.custom_choice)});
    term::print(console, table);
    console.print();
}

void ask_custom_model(term::Console& console, term::Prompt& prompt, config::Config& config) {
    const std::string model = prompt.ask("Enter custom judge model name");
    if (model.empty()) {
        // An empty name would make every judge call fail: keep the current judge.
        console.print("[dim]No model name entered; the judge model stays " +
                      term::escape(config.defaults.judge_model) + ".[/]");
        return;
    }
    config.defaults.judge_model = model;
}

}  // namespace

void ask_judge_model(term::Console& console, term::Prompt& prompt, config::Config& config,
                     const JudgeModelQuestion& question) {
    print_choices(console, config, question);
    const std::optional<long long> number =
        term::parse_whole_number(prompt.ask(question.question, "1"));
    // Starts as the answer for an unlisted number, and the branches below override it. With the
    // default question, "3" gives Keep and "abc" gives Refuse.
    JudgeAnswer answer = question.other_number;
    if (!number) {
        answer = question.not_a_number;
    } else if (*number == 1) {
        answer = JudgeAnswer::Standard;
    } else if (*number == 2) {
        answer = JudgeAnswer::Custom;
    }
    switch (answer) {
        case JudgeAnswer::Standard:
            config.defaults.judge_model = config::DEFAULT_JUDGE_MODEL;
            break;
        case JudgeAnswer::Custom:
            ask_custom_model(console, prompt, config);
            break;
        case JudgeAnswer::Fallback:
            config.defaults.judge_model = FALLBACK_JUDGE_MODEL;
            break;
        case JudgeAnswer::Keep:
            break;
        case JudgeAnswer::Refuse:
            console.print("[yellow]No changes made to judge model[/]");
            // Returns instead of breaking, so that no confirmation follows.
            return;
    }
    // Also reached after Keep and after an empty custom name, so it states the judge now in
    // effect, whether or not it changed.
    if (question.confirm) {
        console.print("[green]✓ Judge model set to: " + term::escape(config.defaults.judge_model) +
                      "[/]");
    }
}

}  // namespace olb::present
