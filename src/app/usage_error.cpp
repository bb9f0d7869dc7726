/*
 * Turns a bad command line into one message to show. unknown_word_message walks the arguments in
 * two passes of check_options that share one index: the program's own options up to the first
 * plain word, then, after that word is matched to a command, the options of that command. Names
 * that match nothing go through closest_word, which ranks the known names by edit distance. The
 * number readers stand apart from this walk and report by throwing std::invalid_argument.
 */
#include "app/usage_error.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <stdexcept>

#include "store/run_id.h"
#include "util/version.h"

namespace olb::app {
namespace {

// Two edits are enough for a pair of swapped letters: "tset" becomes "test" by replacing two
// letters, as a swap is not counted as one edit.
constexpr std::size_t MAX_EDITS = 2;

// Counts the insertions, deletions and replacements that turn `a` into `b`, keeping one row of the
// usual table instead of all of it. After round i, row[j] is the distance between the first i
// letters of `a` and the first j of `b`.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // `diagonal` carries the previous round's row[j - 1], which the loop has already
        // overwritten when it gets to j.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The pointer leads into `command.options`, so it is good only while `command` lives and its list
// is unchanged.
const OptionWords* find_option(const CommandWords& command, std::string_view name) {
    for (const OptionWords& option : command.options) {
        if (std::find(option.names.begin(), option.names.end(), name) != option.names.end()) {
            return &option;
        }
    }
    return nullptr;
}

std::vector<std::string> option_names(const CommandWords& command) {
    std::vector<std::string> names;
    for (const OptionWords& option : command.options) {
        names.insert(names.end(), option.names.begin(), option.names.end());
    }
    return names;
}

// Long names only: every one-letter option is within two edits of any other.
std::string unknown_option(std::string_view word, const CommandWords& command) {
    std::vector<std::string> long_names;
    // option_names returns copies, so moving the strings out leaves the command's own names alone.
    for (std::string& name : option_names(command)) {
        if (name.starts_with("--")) {
            long_names.push_back(std::move(name));
        }
    }
    // A short option therefore gets no suggestion and falls through to the help hint.
    if (auto near = word.starts_with("--") ? closest_word(word, long_names) : std::nullopt) {
        return fmt::format("Unknown option '{}'. Did you mean '{}'?", word, *near);
    }
    // With an empty command name the hint is the program's own --help, without a gap where the
    // name would stand.
    const std::string help = command.name.empty()
                                 ? std::string(util::PROGRAM_NAME) + " --help"
                                 : std::string(util::PROGRAM_NAME) + " " + command.name + " --help";
    return fmt::format("Unknown option '{}'. Run '{}' for its options.", word, help);
}

// "-5" counts as a number, while "-" alone and "-5x" do not.
bool negative_number(std::string_view word) {
    return word.size() > 1 && word[0] == '-' &&
           std::all_of(word.begin() + 1, word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Checks the options from `at` on; returns the message of the first
// unknown one. `at` is left on the first word that is no option.
std::optional<std::string> check_options(const std::vector<std::string>& args, std::size_t& at,
                                         const CommandWords& command, bool stop_at_word) {
    for (; at < args.size(); ++at) {
        const std::string& word = args[at];
        if (word == "--") {
            // Nothing after "--" is checked. Moving to the end also tells unknown_word_message
            // that there is no command word left to look up.
            at = args.size();
            return std::nullopt;
        }
        // An empty word, a lone "-" and a negative number are plain words, not options. The size
        // test comes first, as word[0] and word[1] are read after it.
        if (word.size() < 2 || word[0] != '-' || negative_number(word)) {
            if (stop_at_word) {
                return std::nullopt;
            }
            continue;
        }
        const bool long_form = word[1] == '-';
        // Cuts off an attached value: "--port=80" gives "--port" and "-p80" gives "-p". Without
        // "=" the whole long word is the name.
        const std::string name = long_form ? word.substr(0, word.find('=')) : word.substr(0, 2);
        const OptionWords* option = find_option(command, name);
        if (option == nullptr) {
            return unknown_option(long_form ? name : word, command);
        }
        // The word being longer than its name shows an attached value: in "--port=80" the name has
        // 6 of 9 characters, so the next argument is not skipped.
        const bool value_attached = long_form ? name.size() < word.size() : word.size() > 2;
        if (option->takes_value && !value_attached) {
            // When the value is missing at the end of the line, the loop's own step then leaves
            // `at` one past args.size(), so callers must compare with >=.
            ++at;  // its value, whatever it looks like
        }
    }
    return std::nullopt;
}

}  // namespace

// Starting at MAX_EDITS + 1 refuses a distance of 3 or more, and the strict comparison keeps the
// earlier word on a tie. An empty list gives nullopt.
std::optional<std::string> closest_word(std::string_view word,
                                        const std::vector<std::string>& known) {
    std::optional<std::string> best;
    std::size_t best_distance = MAX_EDITS + 1;
    for (const std::string& candidate : known) {
        const std::size_t distance = edit_distance(word, candidate);
        if (distance < best_distance) {
            best = candidate;
            best_distance = distance;
        }
    }
    return best;
}

std::optional<std::string> unknown_word_message(const std::vector<std::string>& args,
                                                const CommandWords& root,
                                                const std::vector<CommandWords>& commands) {
    std::size_t at = 0;
    if (auto message = check_options(args, at, root, true)) {
        return message;
    }
    // Options alone, or no arguments, are no error here.
    if (at >= args.size()) {
        return std::nullopt;
    }
    const std::string& name = args[at];
    const auto command = std::find_if(commands.begin(), commands.end(),
                                      [&](const CommandWords& c) { return c.name == name; });
    if (command == commands.end()) {
        std::vector<std::string> names;
        for (const CommandWords& each : commands) {
            names.push_back(each.name);
        }
        if (auto near = closest_word(name, names)) {
            return fmt::format("Unknown command '{}'. Did you mean '{}'?", name, *near);
        }
        return fmt::format("Unknown command '{}'. Run '{} help' for the commands.", name,
                           util::PROGRAM_NAME);
    }
    // Steps over the command name, so that the second pass starts at the command's own arguments.
    // There, plain words are passed over instead of ending the check.
    ++at;
    return check_options(args, at, *command, false);
}

// from_chars takes a minus sign but no plus sign, leading space or base prefix.
long long read_whole_number(std::string_view option, std::string_view value) {
    long long number = 0;
    const std::string_view digits = value;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, number);
    // `stop` must reach the end, or "12x" would be read as 12. A number too large for long long
    // sets `error`.
    if (digits.empty() || error != std::errc{} || stop != end) {
        throw std::invalid_argument(
            fmt::format("Invalid value '{}' for {}: expected a whole number.", value, option));
    }
    return number;
}

long long read_run_id(std::string_view option, std::string_view value) {
    const std::optional<store::RunIdText> run_id = store::parse_run_id(value);
    // Both the parsed text and the number within it can be absent, and either case gives the same
    // message.
    if (!run_id || !run_id->value) {
        throw std::invalid_argument(
            fmt::format("Invalid value '{}' for {}: expected a whole number.", value, option));
    }
    return *run_id->value;
}

long long read_whole_number(std::string_view option, std::string_view value, long long lowest,
                            long long highest) {
    // Text that is no number is refused by this call with the message that names no range. Both
    // bounds are allowed values: with 0 and 65535, 65535 passes and 65536 throws.
    const long long number = read_whole_number(option, value);
    if (number < lowest || number > highest) {
        throw std::invalid_argument(
            fmt::format("Invalid value '{}' for {}: expected a whole number from {} to {}.", value,
                        option, lowest, highest));
    }
    return number;
}

}  // namespace olb::app
