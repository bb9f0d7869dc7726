#include "util/json_read.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "util/cap_text.h"
#include "util/utf8.h"

namespace olb::util {
namespace {

// How much of a number a message quotes, and how much of the text where
// the reader stopped, in code points.
constexpr std::size_t NUMBER_LIMIT = 40;
constexpr std::size_t EXCERPT_LIMIT = 20;

// An integer literal: an optional minus sign and digits only.
bool is_integer_literal(std::string_view text) {
    if (!text.empty() && text.front() == '-') {
        text.remove_prefix(1);
    }
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// True for an integer literal the JSON reader cannot hold as an integer
// (it then reads it as a double, or refuses it beyond a double's range).
bool beyond_64_bits(std::string_view literal) {
    const char* first = literal.data();
    const char* last = first + literal.size();
    std::errc error{};
    if (literal.front() == '-') {
        std::int64_t value = 0;
        error = std::from_chars(first, last, value).ec;
    } else {
        std::uint64_t value = 0;
        error = std::from_chars(first, last, value).ec;
    }
    return error == std::errc::result_out_of_range;
}

// True for a number literal of JSON's grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_number_literal(std::string_view text) {
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
        }
        return i > start;
    };
    if (i < text.size() && text[i] == '-') {
        ++i;
    }
    if (i < text.size() && text[i] == '0') {
        ++i;
    } else if (!digits()) {
        return false;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (!digits()) {
            return false;
        }
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        if (!digits()) {
            return false;
        }
    }
    return i == text.size();
}

// True for a number literal that a double cannot hold (1e400): the JSON
// reader refuses it.
bool beyond_double_range(std::string_view literal) {
    const std::string copy(literal);
    return std::isinf(std::strtod(copy.c_str(), nullptr));
}

// "line 3, column 7" of byte `at` of `text`: lines counted from 1 at each
// line feed, columns in code points from 1.
std::string line_and_column(std::string_view text, std::size_t at) {
    const std::string_view before = text.substr(0, std::min(at, text.size()));
    const std::size_t line_start = before.rfind('\n');
    const std::string_view line =
        line_start == std::string_view::npos ? before : before.substr(line_start + 1);
    const auto lines = std::count(before.begin(), before.end(), '\n');
    // Every byte but a continuation byte starts a code point.
    const auto column = std::count_if(line.begin(), line.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    });
    return "line " + std::to_string(lines + 1) + ", column " + std::to_string(column + 1);
}

std::string quote_number(std::string_view literal) {
    return "'" + cap_text(repair_utf8(literal), NUMBER_LIMIT) + "'";
}

// The text from byte `at` on, at most EXCERPT_LIMIT code points ("…" when
// there is more), quoted, with control characters written as \u escapes;
// with `within_line`, only up to the end of its line.
std::string quote_excerpt(std::string_view text, std::size_t at, bool within_line = false) {
    std::string_view rest = text.substr(std::min(at, text.size()));
    if (within_line) {
        rest = rest.substr(0, std::max<std::size_t>(rest.find_first_of("\r\n"), 1));
    }
    // A code point has at most four bytes: enough to take the limit from.
    const std::string piece = repair_utf8(rest.substr(0, 4 * EXCERPT_LIMIT));
    const std::string_view shown = take_code_points(piece, EXCERPT_LIMIT);
    std::string out = "'";
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto byte = static_cast<unsigned char>(shown[i]);
        const bool c1 = byte == 0xC2 && i + 1 < shown.size() &&
                        static_cast<unsigned char>(shown[i + 1]) <= 0x9F;
        if (byte < 0x20 || byte == 0x7F || c1) {
            const unsigned code = c1 ? static_cast<unsigned char>(shown[++i]) : byte;
            constexpr std::string_view HEX = "0123456789abcdef";
            out += "\\u00";
            out += HEX[code >> 4];
            out += HEX[code & 0xF];
        } else {
            out += shown[i];
        }
    }
    if (shown.size() < piece.size() || rest.size() > 4 * EXCERPT_LIMIT) {
        out += "…";
    }
    return out + "'";
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Why the reader stopped, in the program's words.
struct Failure {
    JsonReadError::Reason reason = JsonReadError::Reason::NotJson;
    std::string message;
    // Reading the text again after `repair_text` may succeed: a lone
    // surrogate escape, an over-long integer of the exact member, or a
    // number beyond a double's range when it reads as an infinity.
    bool repairable = false;
};

// A number `repair_text` wrote as 0 because a double cannot hold it: the
// how-manieth number of the text it is (from 0), and its sign.
struct OutOfRange {
    std::size_t ordinal = 0;
    bool negative = false;
};

// Builds the value from the reader's events, refusing a container that
// would stand deeper than MAX_JSON_DEPTH. The reader hands over an integer
// too large for 64 bits as a double together with its text; for the exact
// member the text is kept instead.
template <typename Json>
class Builder {
  public:
    using number_integer_t = typename Json::number_integer_t;
    using number_unsigned_t = typename Json::number_unsigned_t;
    using number_float_t = typename Json::number_float_t;
    using string_t = typename Json::string_t;
    using binary_t = typename Json::binary_t;

    Builder(Json& root, std::string_view text, const JsonReadOptions& options,
            const std::vector<OutOfRange>& out_of_range)
        : root_(root), text_(text), options_(options), out_of_range_(out_of_range) {}

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(number_integer_t value) { return infinity_here() ? true : put(value); }
    bool number_unsigned(number_unsigned_t value) { return infinity_here() ? true : put(value); }
    bool number_float(number_float_t value, const string_t& text) {
        if (infinity_here()) {
            return true;
        }
        if (in_exact_member() && is_integer_literal(text)) {
            return put(text);
        }
        return put(value);
    }
    bool string(string_t& value) { return put(std::move(value)); }
    bool binary(binary_t& value) { return put(std::move(value)); }

    bool start_object(std::size_t /*elements*/) { return open(Json::object()); }
    bool key(string_t& name) {
        key_ = std::move(name);
        return true;
    }
    bool end_object() {
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t /*elements*/) { return open(Json::array()); }
    bool end_array() {
        open_.pop_back();
        return true;
    }

    bool parse_error(std::size_t position, const std::string& last_token,
                     const typename Json::exception& error) {
        failure_.reason = JsonReadError::Reason::NotJson;
        if (error.id == 406) {
            // Beyond a double's range.
            failure_.message = "not JSON (number too large: " + quote_number(last_token) + ")";
            failure_.repairable = (in_exact_member() && is_integer_literal(last_token)) ||
                                  options_.out_of_range_as_infinity;
        } else if (text_.find_first_not_of(" \t\n\r") == std::string_view::npos) {
            failure_.message = "not JSON (empty)";
        } else if (position > text_.size()) {
            failure_.message =
                options_.lines_and_columns
                    ? "not JSON (cut off at " + line_and_column(text_, text_.size()) + ")"
                    : "not JSON (cut off after " + std::to_string(text_.size()) + " bytes)";
        } else {
            // `position` counts the bytes read, the one the reader stopped at included.
            const std::string place = options_.lines_and_columns
                                          ? line_and_column(text_, position - 1)
                                          : "byte " + std::to_string(position);
            failure_.message = "not JSON (unexpected " +
                               quote_excerpt(text_, position - 1, options_.lines_and_columns) +
                               " at " + place + ")";
            failure_.repairable = std::strstr(error.what(), "surrogate U+") != nullptr;
        }
        return false;
    }

    const Failure& failure() const { return failure_; }

  private:
    // Counts a number of the text; true when it is one `repair_text` wrote
    // as 0, which is then put as the infinity it stands for.
    bool infinity_here() {
        const std::size_t ordinal = numbers_++;
        if (next_out_of_range_ < out_of_range_.size() &&
            out_of_range_[next_out_of_range_].ordinal == ordinal) {
            const bool negative = out_of_range_[next_out_of_range_++].negative;
            const double infinity = std::numeric_limits<double>::infinity();
            put(negative ? -infinity : infinity);
            return true;
        }
        return false;
    }

    bool in_exact_member() const {
        return !options_.exact_integer_member.empty() && !open_.empty() &&
               open_.back()->is_object() && key_ == options_.exact_integer_member;
    }

    bool open(Json container) {
        if (open_.size() >= MAX_JSON_DEPTH) {
            failure_.reason = JsonReadError::Reason::TooDeep;
            failure_.message =
                "nested more than " + std::to_string(MAX_JSON_DEPTH) + " levels deep";
            failure_.repairable = false;
            return false;
        }
        open_.push_back(slot(std::move(container)));
        return true;
    }

    bool put(Json value) {
        slot(std::move(value));
        return true;
    }

    // Places `value` in the innermost open container (or as the root) and
    // returns where it now lives. Only the innermost container grows, so the
    // addresses of the open ones stay valid.
    Json* slot(Json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        // A repeated name replaces the earlier value, as the JSON reader does.
        Json& member = parent[key_];
        member = std::move(value);
        return &member;
    }

    Json& root_;
    std::string_view text_;
    const JsonReadOptions& options_;
    const std::vector<OutOfRange>& out_of_range_;
    std::size_t numbers_ = 0;
    std::size_t next_out_of_range_ = 0;
    std::vector<Json*> open_;
    string_t key_;
    Failure failure_;
};

bool hex4(std::string_view text, std::size_t at, unsigned& unit) {
    if (at + 4 > text.size()) {
        return false;
    }
    unit = 0;
    for (std::size_t k = at; k < at + 4; ++k) {
        const char c = text[k];
        unit <<= 4;
        if (c >= '0' && c <= '9') {
            unit |= static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            unit |= static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            unit |= static_cast<unsigned>(c - 'A' + 10);
        } else {
            return false;
        }
    }
    return true;
}

bool is_high_surrogate(unsigned unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(unsigned unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Copies the string literal that starts at `text[i]` (the opening quote)
// to `out` with every lone surrogate escape written as \uFFFD; returns the
// position after its closing quote (or the end of the text).
std::size_t copy_string(std::string_view text, std::size_t i, std::string& out) {
    out += '"';
    ++i;
    while (i < text.size()) {
        const std::size_t special = text.find_first_of("\"\\", i);
        if (special == std::string_view::npos) {
            out.append(text.substr(i));
            return text.size();
        }
        out.append(text.substr(i, special - i));
        i = special;
        if (text[i] == '"') {
            out += '"';
            return i + 1;
        }
        unsigned unit = 0;
        if (i + 1 < text.size() && text[i + 1] == 'u' && hex4(text, i + 2, unit)) {
            unsigned low = 0;
            if (is_high_surrogate(unit) && text.substr(i + 6, 2) == "\\u" &&
                hex4(text, i + 8, low) && is_low_surrogate(low)) {
                out.append(text.substr(i, 12));  // a proper pair
                i += 12;
            } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
                out += "\\uFFFD";
                i += 6;
            } else {
                out.append(text.substr(i, 6));
                i += 6;
            }
        } else {
            out.append(text.substr(i, 2));  // any other escape, as it is
            i += 2;
        }
    }
    return text.size();
}

// The text with every lone surrogate escape in a string written as \uFFFD,
// every integer literal beyond 64 bits that is the value of the exact
// member written as a string of its digits, and, with
// `out_of_range_as_infinity`, every number a double cannot hold written as
// 0 padded with blanks to its length (so that places in the text stay
// where they were), noted in `out_of_range`. One pass; the rest unchanged.
std::string repair_text(std::string_view text, const JsonReadOptions& options,
                        std::vector<OutOfRange>& out_of_range) {
    const std::string_view exact_member = options.exact_integer_member;
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    enum class After { Other, ExactName, ExactColon } after = After::Other;
    std::size_t numbers = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            const std::size_t end = copy_string(text, i, out);
            const std::string_view literal = text.substr(i, end - i);
            const bool exact = !exact_member.empty() && literal.size() == exact_member.size() + 2 &&
                               literal.substr(1, exact_member.size()) == exact_member;
            after = exact ? After::ExactName : After::Other;
            i = end;
            continue;
        }
        if (is_blank(c)) {
            out += c;
            ++i;
            continue;
        }
        if (c == ':' && after == After::ExactName) {
            after = After::ExactColon;
            out += c;
            ++i;
            continue;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            const std::size_t end = text.find_first_not_of("0123456789+-.eE", i);
            const std::string_view literal =
                text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
            if (after == After::ExactColon && is_integer_literal(literal) &&
                beyond_64_bits(literal)) {
                out += '"';
                out.append(literal);
                out += '"';
            } else if (options.out_of_range_as_infinity && is_number_literal(literal) &&
                       beyond_double_range(literal)) {
                out_of_range.push_back({numbers++, literal.front() == '-'});
                out += '0';
                out.append(literal.size() - 1, ' ');
            } else {
                ++numbers;
                out.append(literal);
            }
            i += literal.size();
            after = After::Other;
            continue;
        }
        after = After::Other;
        out += c;
        ++i;
    }
    return out;
}

template <typename Json>
std::optional<Json> read_once(std::string_view text, const JsonReadOptions& options,
                              const std::vector<OutOfRange>& out_of_range, Failure& failure) {
    Json value;
    Builder<Json> builder(value, text, options, out_of_range);
    if (Json::sax_parse(text, &builder)) {
        return value;
    }
    failure = builder.failure();
    return std::nullopt;
}

template <typename Json>
std::optional<Json> read(std::string_view text, const JsonReadOptions& options, Failure& failure) {
    if (auto value = read_once<Json>(text, options, {}, failure)) {
        return value;
    }
    if (!failure.repairable) {
        return std::nullopt;
    }
    std::vector<OutOfRange> out_of_range;
    const std::string repaired = repair_text(text, options, out_of_range);
    return read_once<Json>(repaired, options, out_of_range, failure);
}

}  // namespace

template <typename Json>
Json read_json(std::string_view text, const JsonReadOptions& options) {
    Failure failure;
    if (auto value = read<Json>(text, options, failure)) {
        return std::move(*value);
    }
    throw JsonReadError(failure.reason, failure.message);
}

template <typename Json>
std::optional<Json> try_read_json(std::string_view text, const JsonReadOptions& options) {
    Failure failure;
    return read<Json>(text, options, failure);
}

template nlohmann::json read_json<nlohmann::json>(std::string_view, const JsonReadOptions&);
template nlohmann::ordered_json read_json<nlohmann::ordered_json>(std::string_view,
                                                                  const JsonReadOptions&);
template std::optional<nlohmann::json> try_read_json<nlohmann::json>(std::string_view,
                                                                     const JsonReadOptions&);
template std::optional<nlohmann::ordered_json> try_read_json<nlohmann::ordered_json>(
    std::string_view, const JsonReadOptions&);

}  // namespace olb::util
