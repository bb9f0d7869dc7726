#pragma once
// The wording of command-line usage errors: an unknown command or option
// named with the closest known one ("Unknown command 'tset'. Did you mean
// 'test'?"), and whole numbers read in decimal only. Never throws, except
// `read_whole_number` (std::invalid_argument with the message to show).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace olb::app {

// The words one command (or the program itself) accepts.
struct OptionWords {
    std::vector<std::string> names;  // "--model", "-m"
    bool takes_value = false;
};

struct CommandWords {
    std::string name;
    std::vector<OptionWords> options;
};

// The known word within two edits of `word` (the first of the closest), if any.
std::optional<std::string> closest_word(std::string_view word,
                                        const std::vector<std::string>& known);

// The message for the first unknown command or option in `args` (the
// arguments after the program name), or nullopt when every word is known.
std::optional<std::string> unknown_word_message(const std::vector<std::string>& args,
                                                const CommandWords& root,
                                                const std::vector<CommandWords>& commands);

// A whole number written in decimal, a leading zero included ("010" is
// ten). Throws std::invalid_argument "Invalid value '{value}' for {option}:
// expected a whole number." for anything else, the empty text included.
long long read_whole_number(std::string_view option, std::string_view value);
// The same, also refusing a number outside [lowest, highest] with "Invalid
// value '{value}' for {option}: expected a whole number from {lowest} to
// {highest}.".
long long read_whole_number(std::string_view option, std::string_view value, long long lowest,
                            long long highest);

// A run number given to `option`, read as everywhere (store/run_id.h: "01"
// is 1, "+1" is refused); throws std::invalid_argument with the message of
// read_whole_number, also for a number beyond 64 bits.
long long read_run_id(std::string_view option, std::string_view value);

}  // namespace olb::app
