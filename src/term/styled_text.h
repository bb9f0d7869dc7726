#pragma once
// Styled text: a line is a list of spans, each a piece of text with one
// style. The toolkit lays out panels, tables and bars with these lines and
// writes them with or without escape codes. Internal. Never throws.
#include <string>
#include <string_view>
#include <vector>

#include "term/style.h"

namespace olb::term {

struct Span {
    std::string text;
    Style style;
};

using Line = std::vector<Span>;

// Appends text in `style`, joining it to the last span when the style is the same.
void append(Line& line, std::string_view text, const Style& style = {});
void append(Line& line, const Line& more);
// Width in terminal cells.
int line_width(const Line& line);
// Breaks the line at blanks into lines of at most `width` cells; words wider
// than `width` are split. Blanks at a break are dropped. Always at least one line.
std::vector<Line> wrap_line(const Line& line, int width);
// The line cut to `width` cells, ending with "…" when something was cut.
Line truncate_line(const Line& line, int width);
// The line without blanks at its end.
Line trim_right(Line line);
// The text with escape codes (terminal) or without (plain).
std::string render_line(const Line& line, bool terminal);

}  // namespace olb::term
