/*
 * Gives the border strings for each box style: corners, edges and the junctions where lines meet.
 */
#pragma once
// Box characters of the border styles. Internal to the terminal toolkit.
#include <string_view>

#include "term/panel.h"

namespace olb::term {

// Views of string literals, so they stay valid for the whole program. The initialisers below are
// positional and must follow this field order.
struct BoxChars {
    std::string_view top_left, horizontal, top_divider, top_right;
    std::string_view vertical;
    std::string_view rule_left, rule_cross, rule_right;
    std::string_view bottom_left, bottom_divider, bottom_right;
};

constexpr BoxChars box_chars(BoxStyle style) {
    switch (style) {
        case BoxStyle::Double:
            return {"╔", "═", "╦", "╗", "║", "╠", "╬", "╣", "╚", "╩", "╝"};
        case BoxStyle::Heavy:
            return {"┏", "━", "┳", "┓", "┃", "┣", "╋", "┫", "┗", "┻", "┛"};
        case BoxStyle::Square:
            return {"┌", "─", "┬", "┐", "│", "├", "┼", "┤", "└", "┴", "┘"};
        // Rounded leaves the switch for the final return, which also serves a value outside the
        // enumeration.
        case BoxStyle::Rounded:
            break;
    }
    return {"╭", "─", "┬", "╮", "│", "├", "┼", "┤", "╰", "┴", "╯"};
}

}  // namespace olb::term
