#pragma once
// Panel: a box around lines of markup, with an optional title in the top
// border, a border style and a border colour; sized to its content unless
// `expand` fills the console width. Lines wider than the console are
// wrapped; a title too wide for the border is cut with "…". Never throws.
#include <string>

#include "term/console.h"

namespace olb::term {

enum class BoxStyle { Rounded, Double, Heavy, Square };

struct Panel {
    std::string body{};          // markup; "\n" separates lines
    std::string title{};         // markup; empty for none
    std::string border_style{};  // e.g. "blue", "yellow"; empty for the default
    BoxStyle box = BoxStyle::Rounded;
    bool expand = false;
    int padding = 1;  // blanks left and right of the body
};

// The panel as lines of text for `console` (styled or plain), ending with "\n".
std::string render(const Panel& panel, const Console& console);
void print(Console& console, const Panel& panel);

}  // namespace olb::term
