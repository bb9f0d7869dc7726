#pragma once
// Prompt: asks questions on the console and reads answers from an input
// stream, the same on a terminal and on piped input. Answers have their
// surrounding white space removed and invalid UTF-8 repaired. The question
// (markup) is shown as "{question} ({default}): " or
// "{question} [y/n] ({default}): ". When the input does not echo (piped
// input, hidden input) a line break is printed after the answer is read, so
// the output reads the same as on a terminal.
//
// Throws util::Interrupted on Ctrl+C or when the input is closed.
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "term/console.h"

namespace olb::term {

class Prompt {
  public:
    // The process-wide prompt on stdin and Console::out().
    static Prompt& standard();

    // `input_is_terminal`: the input is the terminal on stdin, so it echoes
    // and hidden input can turn the echo off.
    Prompt(Console& console, std::istream& input, bool input_is_terminal = false);

    // Free text; Enter gives the default (or "" when none). An empty default is not shown.
    std::string ask(std::string_view question, std::optional<std::string> default_value = {});
    // Hidden input (no echo on a terminal); Enter gives "".
    std::string ask_secret(std::string_view question);
    // A whole number; asks again after "Please enter a valid integer number".
    long long ask_int(std::string_view question, std::optional<long long> default_value = {});
    // Yes/no; "y"/"yes"/"n"/"no" in any case; asks again after
    // "Please enter Y or N" otherwise. Without a default, Enter asks again.
    bool confirm(std::string_view question, std::optional<bool> default_value = {});

  private:
    std::string read_line(bool hidden);

    Console& console_;
    std::istream& input_;
    bool input_is_terminal_;
};

}  // namespace olb::term
