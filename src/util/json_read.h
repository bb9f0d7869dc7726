#pragma once
// The one reader of JSON text from outside: platform answers, model and
// judge replies, the update manifest, the configuration file, the question
// cache. As nlohmann's reader, except:
//  - nesting deeper than MAX_JSON_DEPTH arrays and objects is refused while
//    the text is read, before the value is built (copying a value, writing
//    it and comparing it recurse once per level: 50,000 levels overflow the
//    stack);
//  - a `\u` escape of a lone surrogate (half of a pair without its other
//    half) reads as U+FFFD; proper pairs are kept (only text that fails for
//    it, or for the exact member below, is read a second time, after one
//    pass that rewrites those escapes and numbers);
//  - optionally, an integer too large for 64 bits in a member of a given
//    name keeps its exact digits as text (read as a double it would lose
//    them, or be refused when it is beyond a double's range);
//  - optionally, a number beyond a double's range (1e400) is a value, an
//    infinity of its sign, instead of making the whole text not JSON;
//  - optionally, a message names the place as line and column.
// Failures throw JsonReadError with a message of the program's own, never
// the JSON library's text; quoted input is cut short.
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace olb::util {

// The deepest nesting of arrays and objects a document may have.
inline constexpr std::size_t MAX_JSON_DEPTH = 128;

class JsonReadError : public std::runtime_error {
  public:
    enum class Reason {
        NotJson,  // not JSON, cut off, empty, or a number beyond what a double holds
        TooDeep,  // nested more than MAX_JSON_DEPTH levels
    };
    // what() describes the problem as a phrase that follows "is":
    // "not JSON (unexpected '<html>' at byte 1)" (at most 20 characters of
    // the text from where the reader stopped, control characters as \u
    // escapes), "not JSON (cut off after 11 bytes)", "not JSON (empty)",
    // "not JSON (number too large: '1e400')" (at most 40 characters of it),
    // "nested more than 128 levels deep". With `lines_and_columns` the
    // place reads "at line 3, column 7" and a cut-off text "cut off at
    // line 3, column 7" (columns count code points, both from 1).
    JsonReadError(Reason reason, const std::string& what)
        : std::runtime_error(what), reason_(reason) {}
    Reason reason() const { return reason_; }

  private:
    Reason reason_;
};

struct JsonReadOptions {
    // Members of this name (none when empty) whose value is an integer
    // literal beyond 64 bits keep its digits as text ("12345678901234567890123").
    std::string_view exact_integer_member;
    // A number literal beyond a double's range reads as an infinity of its
    // sign (a count or a setting then sees a number it refuses as such).
    bool out_of_range_as_infinity = false;
    // Messages name the place as line and column instead of a byte offset.
    bool lines_and_columns = false;
};

// Throws JsonReadError.
template <typename Json>
Json read_json(std::string_view text, const JsonReadOptions& options = {});

// Absent for text read_json refuses; never throws for the text.
template <typename Json>
std::optional<Json> try_read_json(std::string_view text, const JsonReadOptions& options = {});

extern template nlohmann::json read_json<nlohmann::json>(std::string_view, const JsonReadOptions&);
extern template nlohmann::ordered_json read_json<nlohmann::ordered_json>(std::string_view,
                                                                         const JsonReadOptions&);
extern template std::optional<nlohmann::json> try_read_json<nlohmann::json>(std::string_view,
                                                                            const JsonReadOptions&);
extern template std::optional<nlohmann::ordered_json> try_read_json<nlohmann::ordered_json>(
    std::string_view, const JsonReadOptions&);

}  // namespace olb::util
