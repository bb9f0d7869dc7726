/*
 * Asks a question, reads one line of input and turns it into text, a number or a yes or no. The
 * asking methods build the question, write it and take the answer from read_line, which handles
 * hidden input, interrupts and closed input in one place. ask_int and confirm repeat until an
 * answer fits; closed input still ends their loops, because read_line throws.
 */
#include "term/prompt.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <iostream>

#include "os/console.h"
#include "term/text.h"
#include "util/interrupt.h"
#include "util/utf8.h"

namespace olb::term {
namespace {

std::string trim(std::string_view text) {
    constexpr std::string_view BLANKS = " \t\r\n\v\f";
    auto first = text.find_first_not_of(BLANKS);
    if (first == std::string_view::npos) {
        return {};
    }
    auto last = text.find_last_not_of(BLANKS);
    return std::string(text.substr(first, last - first + 1));
}

std::string lower(std::string text) {
    // tolower needs a value in the range of unsigned char; a negative char would be undefined
    // behaviour.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string shown_default(std::string_view text) {
    // Escaped, so brackets in a default are shown and not read as markup.
    return " [bold cyan](" + escape(text) + ")[/]";
}

}  // namespace

Prompt& Prompt::standard() {
    static Prompt prompt(Console::out(), std::cin, os::is_terminal(os::Stream::Input));
    return prompt;
}

Prompt::Prompt(Console& console, std::istream& input, bool input_is_terminal)
    : console_(console), input_(input), input_is_terminal_(input_is_terminal) {}

std::string Prompt::read_line(bool hidden) {
    util::throw_if_interrupted();
    std::string line;
    bool read = false;
    {
        // The inner block destroys echo_off before anything below prints or throws.
        std::optional<os::EchoOff> echo_off;
        if (hidden && input_is_terminal_) {
            echo_off.emplace();
        }
        // At the end of the input getline fails only when it gets no character, so a last line
        // without a line break still counts as an answer.
        read = static_cast<bool>(std::getline(input_, line));
    }
    if (!read) {
        // Ctrl+C interrupts the read (EINTR); either way the stream must be
        // usable again for a front end that catches the interrupt and asks on.
        input_.clear();
        if (&input_ == &std::cin) {
            std::clearerr(stdin);
        }
        // A pending Ctrl+C is reported first; without one, the failed read is taken as closed
        // input.
        util::throw_if_interrupted();
        throw util::Interrupted("Input closed");
    }
    if (hidden || !input_is_terminal_) {
        console_.print();
    }
    return trim(util::repair_utf8(line));
}

std::string Prompt::ask(std::string_view question, std::optional<std::string> default_value) {
    std::string text(question);
    if (default_value && !default_value->empty()) {
        text += shown_default(*default_value);
    }
    text += ": ";
    console_.write(text);
    std::string answer = read_line(false);
    // An answer of blanks only is empty after the trim, so it takes the default too.
    if (answer.empty() && default_value) {
        return *default_value;
    }
    return answer;
}

std::string Prompt::ask_secret(std::string_view question) {
    console_.write(std::string(question) + ": ");
    return read_line(true);
}

long long Prompt::ask_int(std::string_view question, std::optional<long long> default_value) {
    std::string text(question);
    if (default_value) {
        text += shown_default(std::to_string(*default_value));
    }
    text += ": ";
    while (true) {
        console_.write(text);
        std::string answer = read_line(false);
        if (answer.empty() && default_value) {
            return *default_value;
        }
        if (auto value = parse_whole_number(answer)) {
            return *value;
        }
        console_.print("[red]Please enter a valid integer number[/]");
    }
}

bool Prompt::confirm(std::string_view question, std::optional<bool> default_value) {
    std::string text(question);
    // The choices stand in brackets, which markup uses for its tags, so they are escaped as well.
    text += " [bold magenta]" + escape("[y/n]") + "[/]";
    if (default_value) {
        text += shown_default(*default_value ? "y" : "n");
    }
    text += ": ";
    while (true) {
        console_.write(text);
        std::string answer = lower(read_line(false));
        if (answer.empty() && default_value) {
            return *default_value;
        }
        if (answer == "y" || answer == "yes") {
            return true;
        }
        if (answer == "n" || answer == "no") {
            return false;
        }
        console_.print("[red]Please enter Y or N[/]");
    }
}

}  // namespace olb::term
