#pragma once
// Prompt: asks questions on the console and reads answers from an input
// stream, the same on a terminal and on piped input. Answers have their
// surrounding white space removed. The question is shown as
// "{question} ({default}): " or "{question} [y/n] ({default}): ".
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

    Prompt(Console& console, std::istream& input, bool input_is_terminal = false);

    // Free text; Enter gives the default (or "" when none).
    std::string ask(std::string_view question, std::optional<std::string> default_value = {});
    // Hidden input (no echo on a terminal); Enter gives "".
    std::string ask_secret(std::string_view question);
    // A whole number; asks again after "Please enter a valid integer number".
    long long ask_int(std::string_view question, std::optional<long long> default_value = {});
    // Yes/no; "y"/"yes"/"n"/"no" in any case; asks again otherwise.
    // Without a default, Enter asks again.
    bool confirm(std::string_view question, std::optional<bool> default_value = {});

private:
    std::string read_line(bool hidden);

    Console& console_;
    std::istream& input_;
    bool input_is_terminal_;
};

}  // namespace olb::term
