#pragma once
// The program's JSON text forms.
//  - pretty: two-space indent, ": " after names, members in insertion order,
//    `[]`/`{}` for empty containers, no final line break; non-ASCII either
//    kept as UTF-8 or written as \u escapes.
//  - compact sorted: one line, ", " between elements and members, ": " after
//    names, members sorted by name, every character outside U+0020..U+007E
//    escaped (the export checksum form).
// Floating-point numbers are written in the shortest form that reads back,
// always with a fraction ("80.0"), and NaN or an infinity as null (JSON has
// no text for them); integers plainly. Strings must be valid
// UTF-8 (repair outside text first); invalid bytes are replaced by U+FFFD.
#include <nlohmann/json.hpp>
#include <string>

namespace olb::util {

std::string to_pretty_json(const nlohmann::ordered_json& value, bool ensure_ascii);
std::string to_pretty_json(const nlohmann::json& value, bool ensure_ascii);
// The pretty form of a value that stands `depth` levels deep in a document
// written piece by piece: its inner lines indented for that depth, its
// first line not.
std::string to_pretty_json(const nlohmann::ordered_json& value, bool ensure_ascii, int depth);
// The pretty form of a document printed to standard output (`versions
// --json`, `results --json`): non-ASCII kept as UTF-8, but every control
// character (C0 U+0000..U+001F, DEL U+007F and C1 U+0080..U+009F, such as
// the 8-bit CSI U+009B) written as a \u escape, so that text from a server
// or the database cannot drive the terminal.
std::string to_display_json(const nlohmann::ordered_json& value);

std::string to_sorted_compact_json(const nlohmann::ordered_json& value);
std::string to_sorted_compact_json(const nlohmann::json& value);

// One line, ", " between elements and members, ": " after names, members in
// insertion order (the viewer's answer bodies).
std::string to_compact_json(const nlohmann::ordered_json& value, bool ensure_ascii);

// A JSON string literal (with quotes) in the escaping described above.
std::string json_quote(std::string_view text, bool ensure_ascii);
// The same literal appended to `out` (no text made for it alone).
void append_json_quote(std::string& out, std::string_view text, bool ensure_ascii);

// A double in the shortest round-trip form, always with a fraction or
// exponent; NaN and the infinities as "NaN", "Infinity", "-Infinity" (for
// messages: the writers above never emit them).
std::string format_float(double value);

}  // namespace olb::util
