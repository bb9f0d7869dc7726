#pragma once
// Table: columns with header, style, alignment and optional fixed width;
// rows of markup cells; a title above; rounded borders or none. Widths are
// measured in terminal cells, so emoji and CJK align. Cells wider than a
// fixed width are wrapped (or cut with "…" when `no_wrap`); a table wider
// than the console narrows its widest columns the same way. Missing cells
// of a row are empty, extra cells are ignored. Never throws.
#include <optional>
#include <string>
#include <vector>

#include "term/console.h"
#include "term/panel.h"

namespace olb::term {

enum class Align { Left, Right, Center };

struct Column {
    std::string header{};  // markup
    std::string style{};   // markup style applied to every cell, e.g. "cyan"
    Align align = Align::Left;
    std::optional<int> width{};  // fixed width in cells
    bool no_wrap = false;
};

struct Table {
    std::string title{};  // markup, centred above the table; empty for none
    std::vector<Column> columns{};
    std::vector<std::vector<std::string>> rows{};  // markup cells
    bool show_header = true;
    bool border = true;  // box and header rule; false: none (lines end without blanks)
    BoxStyle box = BoxStyle::Rounded;
    std::string border_style{};  // e.g. "dim"; empty for the default
    std::string header_style = "bold";
    int padding = 1;  // blanks left and right of every cell

    Table& add_column(Column column);
    Table& add_row(std::vector<std::string> cells);
};

// The table as lines of text for `console` (styled or plain), each ending
// with "\n"; the title, when there is one, centred above.
std::string render(const Table& table, const Console& console);
void print(Console& console, const Table& table);

}  // namespace olb::term
