/*
 * Turns nlohmann JSON values into text by walking them recursively and appending to a single
 * output string. The public functions choose the escaping, member order and indent, which pass
 * unchanged through each level while only the depth grows. Values are dispatched by type,
 * containers call back into the dispatcher, and names and strings alike go through one quoting
 * routine. A negative indent selects the one-line form. Documents are usually measured first so
 * that the output can be reserved, and that estimate affects allocation only, not the text.
 */
#include "util/json_write.h"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "util/utf8.h"

namespace olb::util {
namespace {

// How a writer writes the characters outside printable ASCII.
enum class Escaping {
    Utf8,     // non-ASCII as UTF-8; C0 escaped (ensure_ascii false)
    Ascii,    // everything outside U+0020..U+007E escaped (ensure_ascii true)
    Display,  // non-ASCII as UTF-8; C0, DEL and C1 escaped (to_display_json)
};

constexpr Escaping escaping_of(bool ensure_ascii) {
    return ensure_ascii ? Escaping::Ascii : Escaping::Utf8;
}

void append_quoted(std::string& out, std::string_view text, Escaping escaping);

void append_escape_u(std::string& out, unsigned unit) {
    constexpr std::string_view HEX = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += HEX[(unit >> shift) & 0xF];
    }
}

// Declared ahead because the container writers and this dispatcher call each other.
template <typename Json>
void write_value(std::string& out, const Json& value, Escaping escaping, bool sorted, int indent,
                 int depth);

// A negative indent writes nothing, while an indent of zero would still break lines. Json appears
// in no parameter, so callers have to name it explicitly.
template <typename Json>
void write_newline(std::string& out, int indent, int depth) {
    if (indent >= 0) {
        out += '\n';
        out.append(static_cast<std::size_t>(indent * depth), ' ');
    }
}

template <typename Json>
void write_object(std::string& out, const Json& value, Escaping escaping, bool sorted, int indent,
                  int depth) {
    if (value.empty()) {
        out += "{}";
        return;
    }
    // Iterators are collected instead of members, so sorting moves small handles and leaves the
    // const value untouched and uncopied.
    std::vector<typename Json::const_iterator> members;
    for (auto it = value.cbegin(); it != value.cend(); ++it) {
        members.push_back(it);
    }
    if (sorted) {
        // Names compare byte by byte, which for UTF-8 is also code point order. Equal names would
        // keep their relative order.
        std::stable_sort(members.begin(), members.end(),
                         [](const auto& a, const auto& b) { return a.key() < b.key(); });
    }
    out += '{';
    bool first = true;
    for (const auto& it : members) {
        if (!first) {
            // In the indented form a line break follows the comma, so a space here would be left
            // trailing on the line.
            out += indent >= 0 ? "," : ", ";
        }
        first = false;
        write_newline<Json>(out, indent, depth + 1);
        append_quoted(out, it.key(), escaping);
        out += ": ";
        write_value(out, it.value(), escaping, sorted, indent, depth + 1);
    }
    // The closing brace goes at the object's own depth, one level less than its members. The
    // opening brace gets no indent, because whoever wrote the text before it has already placed
    // it.
    write_newline<Json>(out, indent, depth);
    out += '}';
}

template <typename Json>
void write_array(std::string& out, const Json& value, Escaping escaping, bool sorted, int indent,
                 int depth) {
    if (value.empty()) {
        out += "[]";
        return;
    }
    out += '[';
    bool first = true;
    for (const auto& element : value) {
        if (!first) {
            out += indent >= 0 ? "," : ", ";
        }
        first = false;
        write_newline<Json>(out, indent, depth + 1);
        write_value(out, element, escaping, sorted, indent, depth + 1);
    }
    write_newline<Json>(out, indent, depth);
    out += ']';
}

template <typename Json>
void write_value(std::string& out, const Json& value, Escaping escaping, bool sorted, int indent,
                 int depth) {
    switch (value.type()) {
        case nlohmann::json::value_t::object:
            write_object(out, value, escaping, sorted, indent, depth);
            break;
        case nlohmann::json::value_t::array:
            write_array(out, value, escaping, sorted, indent, depth);
            break;
        case nlohmann::json::value_t::string:
            append_quoted(out, value.template get_ref<const std::string&>(), escaping);
            break;
        case nlohmann::json::value_t::number_float: {
            // JSON has no NaN or Infinity: such a value is written as null.
            const double number = value.template get<double>();
            out += std::isfinite(number) ? format_float(number) : "null";
            break;
        }
        case nlohmann::json::value_t::number_integer:
            out += std::to_string(value.template get<std::int64_t>());
            break;
        // Kept apart from the signed case because values above the signed 64-bit maximum fit only
        // the unsigned type.
        case nlohmann::json::value_t::number_unsigned:
            out += std::to_string(value.template get<std::uint64_t>());
            break;
        case nlohmann::json::value_t::boolean:
            out += value.template get<bool>() ? "true" : "false";
            break;
        // None of these has a JSON text of its own, so the bytes of a binary value are not
        // written.
        case nlohmann::json::value_t::binary:
        case nlohmann::json::value_t::discarded:
        case nlohmann::json::value_t::null:
            out += "null";
            break;
    }
}

// The code point of the valid `length`-byte sequence at `at`.
char32_t decode(const char* at, std::size_t length) {
    const auto lead = static_cast<unsigned char>(at[0]);
    if (length == 1) {
        return lead;
    }
    // The mask drops the length marker from the lead byte: 0x1F for two bytes, 0x0F for three,
    // 0x07 for four. E2 82 AC starts as 2, becomes 0x82 and ends as 0x20AC.
    char32_t cp = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        cp = (cp << 6) | (static_cast<unsigned char>(at[k]) & 0x3F);
    }
    return cp;
}

// True when one of the eight bytes of `word` cannot be copied into a string
// literal as it stands: a control character, the quote, the backslash, DEL
// or a byte of a multi-byte sequence.
constexpr bool needs_care(std::uint64_t word) {
    constexpr std::uint64_t ONES = 0x0101010101010101ULL;
    constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ULL;
    // Subtracting one from a zero byte borrows and sets its high bit, and `~v` rules out bytes
    // that had it set already. A borrow can also mark the next byte, but only when a real zero
    // lies below it, so the yes or no answer stays exact.
    auto has_zero_byte = [](std::uint64_t v) { return ((v - ONES) & ~v & HIGH_BITS) != 0; };
    const bool below_space = ((word - ONES * 0x20) & ~word & HIGH_BITS) != 0;
    // XOR with a repeated character turns each matching byte into zero, reducing the search for it
    // to the zero test. Byte order does not matter, since only the presence of such a byte is
    // asked for.
    return (word & HIGH_BITS) != 0 || below_space || has_zero_byte(word ^ (ONES * '"')) ||
           has_zero_byte(word ^ (ONES * '\\')) || has_zero_byte(word ^ (ONES * 0x7F));
}

// Has to accept exactly the bytes that needs_care lets through; a byte missed by the word test
// would be copied without its escape.
constexpr bool is_plain(unsigned char b) {
    return b >= 0x20 && b < 0x7F && b != '"' && b != '\\';
}

// One pass over the text: runs of plain ASCII are copied whole (found eight
// bytes at a time), the rest escaped; an invalid sequence becomes U+FFFD as
// repair_utf8 would have made it.
void append_quoted(std::string& out, std::string_view text, Escaping escaping) {
    const bool ensure_ascii = escaping == Escaping::Ascii;
    const char* data = text.data();
    const std::size_t size = text.size();
    out += '"';
    std::size_t i = 0;
    while (i < size) {
        std::size_t run = i;
        // The bound keeps the eight-byte load inside the text, and memcpy allows any alignment.
        while (run + sizeof(std::uint64_t) <= size) {
            std::uint64_t word = 0;
            std::memcpy(&word, data + run, sizeof word);
            if (needs_care(word)) {
                break;
            }
            run += sizeof word;
        }
        // Finds the exact end of the run, in at most seven steps: either the word above holds a
        // byte that stops it or fewer than eight bytes remain.
        while (run < size && is_plain(static_cast<unsigned char>(data[run]))) {
            ++run;
        }
        out.append(data + i, run - i);
        i = run;
        if (i == size) {
            break;
        }
        auto c = static_cast<unsigned char>(data[i]);
        if (c < 0x80) {
            ++i;
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\b':
                    out += "\\b";
                    break;
                case '\f':
                    out += "\\f";
                    break;
                default:
                    // DEL ends a plain run in every mode but is escaped only in Ascii and Display;
                    // in Utf8 it is copied as it stands.
                    if (c < 0x20 || (escaping != Escaping::Utf8 && c == 0x7F)) {
                        append_escape_u(out, c);
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            continue;
        }
        std::size_t invalid = 0;
        // A length of zero marks an invalid sequence, and `invalid` then gives the number of bytes
        // that a single U+FFFD replaces and the loop skips.
        const std::size_t length = utf8_sequence_length(text, i, invalid);
        if (length == 0) {
            if (ensure_ascii) {
                append_escape_u(out, 0xFFFD);
            } else {
                out += "\xEF\xBF\xBD";
            }
            i += invalid;
            continue;
        }
        // C1 controls U+0080..U+009F are the sequences C2 80 .. C2 9F.
        const bool c1 = length == 2 && c == 0xC2 && static_cast<unsigned char>(data[i + 1]) <= 0x9F;
        // The second byte of such a sequence equals its code point (C2 9B is U+009B), so it is
        // escaped without decoding.
        if (escaping == Escaping::Display && c1) {
            append_escape_u(out, static_cast<unsigned char>(data[i + 1]));
        } else if (!ensure_ascii) {
            out.append(data + i, length);
        } else if (char32_t cp = decode(data + i, length); cp >= 0x10000) {
            // Code points past U+FFFF need two escapes. U+1F600 leaves v = 0xF600, whose upper
            // bits 0x3D give d83d and whose low ten bits 0x200 give de00.
            char32_t v = cp - 0x10000;
            append_escape_u(out, static_cast<unsigned>(0xD800 + (v >> 10)));
            append_escape_u(out, static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
        } else {
            append_escape_u(out, static_cast<unsigned>(cp));
        }
        i += length;
    }
    out += '"';
}

// A little more than the written size of `value` when nothing needs
// escaping: reserving it up front saves the output string from growing
// (and copying) step by step, which matters for documents of many MB.
template <typename Json>
std::size_t size_estimate(const Json& value, int indent, int depth = 0) {
    // Two characters cover the comma with its space or line break, and the indented form adds the
    // spaces in front of the element.
    const std::size_t line = indent < 0 ? 2 : 2 + static_cast<std::size_t>(indent * (depth + 1));
    if (value.is_string()) {
        return value.template get_ref<const std::string&>().size() + 2;
    }
    std::size_t total = 8;
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            // The four extra characters are the quotes around the name, the colon and the space.
            // In one-line form {"a": 1} is estimated at 8 + 2 + 1 + 4 + 24 = 39 characters for the
            // 8 written.
            total += line + it.key().size() + 4 + size_estimate(it.value(), indent, depth + 1);
        }
    } else if (value.is_array()) {
        for (const auto& element : value) {
            total += line + size_estimate(element, indent, depth + 1);
        }
    } else {
        total += 16;
    }
    return total;
}

template <typename Json>
std::string write_document(const Json& value, Escaping escaping, bool sorted, int indent,
                           int depth = 0) {
    std::string out;
    const std::size_t estimate = size_estimate(value, indent, depth);
    // The extra sixteenth leaves room for some escapes; text that needs more simply makes the
    // string grow.
    out.reserve(estimate + estimate / 16);
    write_value(out, value, escaping, sorted, indent, depth);
    return out;
}

}  // namespace

void append_json_quote(std::string& out, std::string_view text, bool ensure_ascii) {
    append_quoted(out, text, escaping_of(ensure_ascii));
}

std::string json_quote(std::string_view text, bool ensure_ascii) {
    std::string out;
    out.reserve(text.size() + 2);
    append_json_quote(out, text, ensure_ascii);
    return out;
}

// The words for NaN and the infinities reach only direct callers, because write_value tests for
// finite numbers first.
std::string format_float(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "Infinity" : "-Infinity";
    }
    // fmt's default form is the shortest that reads back, with an exponent
    // below 1e-4 and from 1e16 on; add the fraction to integral values.
    std::string out = fmt::format("{}", value);
    // 80 comes back as "80" and becomes "80.0", while "0.5" and "1e+16" already read as
    // floating-point and stay unchanged.
    if (out.find_first_of(".e") == std::string::npos) {
        out += ".0";
    }
    return out;
}

std::string to_pretty_json(const nlohmann::ordered_json& value, bool ensure_ascii) {
    return write_document(value, escaping_of(ensure_ascii), false, 2);
}

// nlohmann::json keeps its members ordered by name, so they come out that way although no sorting
// is requested.
std::string to_pretty_json(const nlohmann::json& value, bool ensure_ascii) {
    return write_document(value, escaping_of(ensure_ascii), false, 2);
}

std::string to_pretty_json(const nlohmann::ordered_json& value, bool ensure_ascii, int depth) {
    return write_document(value, escaping_of(ensure_ascii), false, 2, depth);
}

std::string to_display_json(const nlohmann::ordered_json& value) {
    return write_document(value, Escaping::Display, false, 2);
}

// Skips the measuring pass of write_document and lets the string grow as it is written.
std::string to_compact_json(const nlohmann::ordered_json& value, bool ensure_ascii) {
    std::string out;
    write_value(out, value, escaping_of(ensure_ascii), false, -1, 0);
    return out;
}

// Sorting applies at every level, so objects that differ only in insertion order give the same
// text.
std::string to_sorted_compact_json(const nlohmann::ordered_json& value) {
    return write_document(value, Escaping::Ascii, true, -1);
}

std::string to_sorted_compact_json(const nlohmann::json& value) {
    return write_document(value, Escaping::Ascii, true, -1);
}

}  // namespace olb::util
