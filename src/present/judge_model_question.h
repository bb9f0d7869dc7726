#pragma once
// The question for the judge model: the standard judge or a model name the
// user types. The `config` command, the setup wizard and the menu's judge
// dialogue ask it, each in its own words and each with its own answer to a
// number it does not list, passed in a JudgeModelQuestion.
#include <string_view>

#include "config/config.h"
#include "term/console.h"
#include "term/prompt.h"

namespace olb::present {

// The judge model an answer outside the list may stand for.
inline constexpr std::string_view FALLBACK_JUDGE_MODEL = "openai/gpt-4o";

// What an answer does to the judge model.
enum class JudgeAnswer {
    Standard,  // config::DEFAULT_JUDGE_MODEL
    Custom,    // asks for a model name (an empty name keeps the judge, with a dim note)
    Fallback,  // FALLBACK_JUDGE_MODEL
    Keep,      // no change
    Refuse,    // no change, said in yellow, and no confirmation
};

struct JudgeModelQuestion {
    // Bold line above the choices, followed by a dim note on the standard
    // judge and an empty line; nothing when empty.
    std::string_view heading{};
    // The two choices as a numbered table without header rows, followed by
    // an empty line; false: as "  1. …" lines.
    bool as_table = true;
    // " ← current" after the standard judge when it is the configured one.
    bool mark_current = false;
    std::string_view custom_choice = "Custom model...";
    std::string_view question = "Select judge model";  // its default answer is "1"
    // Answer 1 is Standard and 2 Custom; these are the other answers.
    JudgeAnswer other_number = JudgeAnswer::Keep;
    JudgeAnswer not_a_number = JudgeAnswer::Refuse;
    // Ends with "✓ Judge model set to: {model}" in green.
    bool confirm = true;
};

// Asks `question` and changes `config.defaults.judge_model` as answered;
// saves nothing. Throws util::Interrupted on Ctrl+C or closed input.
void ask_judge_model(term::Console& console, term::Prompt& prompt, config::Config& config,
                     const JudgeModelQuestion& question);

}  // namespace olb::present
