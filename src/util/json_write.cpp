#include "util/json_write.h"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <vector>

#include "util/utf8.h"

namespace olb::util {
namespace {

void append_escape_u(std::string& out, unsigned unit) {
    constexpr std::string_view HEX = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += HEX[(unit >> shift) & 0xF];
    }
}

// Appends `raw` as a JSON string literal (see json_quote).
void append_quoted(std::string& out, std::string_view raw, bool ensure_ascii);

template <typename Json>
void write_value(std::string& out, const Json& value, bool ensure_ascii, bool sorted, int indent,
                 int depth);

template <typename Json>
void write_newline(std::string& out, int indent, int depth) {
    if (indent >= 0) {
        out += '\n';
        out.append(static_cast<std::size_t>(indent * depth), ' ');
    }
}

template <typename Json>
void write_object(std::string& out, const Json& value, bool ensure_ascii, bool sorted, int indent,
                  int depth) {
    if (value.empty()) {
        out += "{}";
        return;
    }
    std::vector<typename Json::const_iterator> members;
    for (auto it = value.cbegin(); it != value.cend(); ++it) {
        members.push_back(it);
    }
    if (sorted) {
        std::stable_sort(members.begin(), members.end(),
                         [](const auto& a, const auto& b) { return a.key() < b.key(); });
    }
    out += '{';
    bool first = true;
    for (const auto& it : members) {
        if (!first) {
            out += indent >= 0 ? "," : ", ";
        }
        first = false;
        write_newline<Json>(out, indent, depth + 1);
        append_quoted(out, it.key(), ensure_ascii);
        out += ": ";
        write_value(out, it.value(), ensure_ascii, sorted, indent, depth + 1);
    }
    write_newline<Json>(out, indent, depth);
    out += '}';
}

template <typename Json>
void write_array(std::string& out, const Json& value, bool ensure_ascii, bool sorted, int indent,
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
        write_value(out, element, ensure_ascii, sorted, indent, depth + 1);
    }
    write_newline<Json>(out, indent, depth);
    out += ']';
}

template <typename Json>
void write_value(std::string& out, const Json& value, bool ensure_ascii, bool sorted, int indent,
                 int depth) {
    switch (value.type()) {
        case nlohmann::json::value_t::object:
            write_object(out, value, ensure_ascii, sorted, indent, depth);
            break;
        case nlohmann::json::value_t::array:
            write_array(out, value, ensure_ascii, sorted, indent, depth);
            break;
        case nlohmann::json::value_t::string:
            append_quoted(out, value.template get_ref<const std::string&>(), ensure_ascii);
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
        case nlohmann::json::value_t::number_unsigned:
            out += std::to_string(value.template get<std::uint64_t>());
            break;
        case nlohmann::json::value_t::boolean:
            out += value.template get<bool>() ? "true" : "false";
            break;
        case nlohmann::json::value_t::binary:
        case nlohmann::json::value_t::discarded:
        case nlohmann::json::value_t::null:
            out += "null";
            break;
    }
}

// Decodes one code point from valid UTF-8 at `i`, advancing `i`.
char32_t decode_at(std::string_view text, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    char32_t cp = lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        cp = (cp << 6) | (byte(i + static_cast<std::size_t>(k)) & 0x3F);
    }
    i += static_cast<std::size_t>(extra) + 1;
    return cp;
}

void append_quoted(std::string& out, std::string_view raw, bool ensure_ascii) {
    std::string repaired;
    std::string_view text = raw;
    if (!is_valid_utf8(raw)) {
        repaired = repair_utf8(raw);
        text = repaired;
    }
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        // Printable ASCII other than the quote and the backslash goes out as
        // it is, a whole run at a time.
        std::size_t run = i;
        while (run < text.size()) {
            auto b = static_cast<unsigned char>(text[run]);
            if (b < 0x20 || b >= 0x7F || b == '"' || b == '\\') {
                break;
            }
            ++run;
        }
        out.append(text.data() + i, run - i);
        i = run;
        if (i == text.size()) {
            break;
        }
        auto c = static_cast<unsigned char>(text[i]);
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
                    if (c < 0x20 || (ensure_ascii && c == 0x7F)) {
                        append_escape_u(out, c);
                    } else {
                        out += static_cast<char>(c);
                    }
            }
            continue;
        }
        std::size_t start = i;
        char32_t cp = decode_at(text, i);
        if (!ensure_ascii) {
            out.append(text.substr(start, i - start));
        } else if (cp >= 0x10000) {
            char32_t v = cp - 0x10000;
            append_escape_u(out, static_cast<unsigned>(0xD800 + (v >> 10)));
            append_escape_u(out, static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
        } else {
            append_escape_u(out, static_cast<unsigned>(cp));
        }
    }
    out += '"';
}

// A little more than the written size of `value` when nothing needs
// escaping: reserving it up front saves the output string from growing
// (and copying) step by step, which matters for documents of many MB.
template <typename Json>
std::size_t size_estimate(const Json& value, int indent, int depth = 0) {
    const std::size_t line = indent < 0 ? 2 : 2 + static_cast<std::size_t>(indent * (depth + 1));
    if (value.is_string()) {
        return value.template get_ref<const std::string&>().size() + 2;
    }
    std::size_t total = 8;
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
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
std::string write_document(const Json& value, bool ensure_ascii, bool sorted, int indent,
                           int depth = 0) {
    std::string out;
    const std::size_t estimate = size_estimate(value, indent, depth);
    out.reserve(estimate + estimate / 16);
    write_value(out, value, ensure_ascii, sorted, indent, depth);
    return out;
}

}  // namespace

std::string json_quote(std::string_view raw, bool ensure_ascii) {
    std::string out;
    out.reserve(raw.size() + 2);
    append_quoted(out, raw, ensure_ascii);
    return out;
}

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
    if (out.find_first_of(".e") == std::string::npos) {
        out += ".0";
    }
    return out;
}

std::string to_pretty_json(const nlohmann::ordered_json& value, bool ensure_ascii) {
    return write_document(value, ensure_ascii, false, 2);
}

std::string to_pretty_json(const nlohmann::json& value, bool ensure_ascii) {
    return write_document(value, ensure_ascii, false, 2);
}

std::string to_pretty_json(const nlohmann::ordered_json& value, bool ensure_ascii, int depth) {
    return write_document(value, ensure_ascii, false, 2, depth);
}

std::string to_compact_json(const nlohmann::ordered_json& value, bool ensure_ascii) {
    std::string out;
    write_value(out, value, ensure_ascii, false, -1, 0);
    return out;
}

std::string to_sorted_compact_json(const nlohmann::ordered_json& value) {
    return write_document(value, true, true, -1);
}

std::string to_sorted_compact_json(const nlohmann::json& value) {
    return write_document(value, true, true, -1);
}

}  // namespace olb::util
