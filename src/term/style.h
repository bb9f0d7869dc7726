#pragma once
// Style: the text attributes and colours of a run of text, parsed from a
// style name such as "bold red" or "dim", and written as one ANSI SGR
// sequence. The codes of the attributes and of the named colours are those
// fmt/color.h writes; "#rrggbb" is written without fmt's zero padding.
// Internal to the terminal toolkit. Never throws.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace olb::term {

struct Style {
    std::uint8_t emphasis = 0;  // bit set of fmt::emphasis values
    std::string foreground;     // SGR parameters of the colour, e.g. "31"; empty for default
    std::string background;     // SGR parameters, e.g. "41"; empty for default

    bool empty() const { return emphasis == 0 && foreground.empty() && background.empty(); }
    bool operator==(const Style&) const = default;
};

// Parses a style definition: blank-separated words, each an attribute
// ("bold", "dim", "italic", "underline", "blink", "reverse", "strike"), a colour ("red",
// "bright_red", "grey", "default", "#rrggbb"), or "on" followed by a background colour.
// Case-insensitive. nullopt when any word is unknown or the definition is empty.
std::optional<Style> parse_style(std::string_view definition);

// `over` laid on top of `under`: attributes add up, colours of `over` win.
Style combine(const Style& under, const Style& over);

// The SGR escape sequence that selects `style` ("\x1b[1;31m"); empty for no style.
std::string sgr(const Style& style);

inline constexpr std::string_view SGR_RESET = "\x1b[0m";

}  // namespace olb::term
