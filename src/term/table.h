#pragma once
// Table: columns with header, style, alignment and optional fixed width;
// rows of markup cells; a title above; rounded borders or none. Widths are
// measured in terminal cells, so emoji and CJK align. Cells wider than a
// fixed width are wrapped (or cut with "…" when `no_wrap`).
#include <optional>
#include <string>
#include <vector>

#include "term/console.h"

namespace olb::term {

enum class Align { Left, Right, Center };

struct Column {
    std::string header;  // markup
    std::string style;   // markup style applied to every cell, e.g. "cyan"
    Align align = Align::Left;
    std::optional<int> width;  // fixed width in cells
    bool no_wrap = false;
};

struct Table {
    std::string title;  // markup, centred above the table; empty for none
    std::vector<Column> columns;
    std::vector<std::vector<std::string>> rows;  // markup cells
    bool show_header = true;
    bool border = true;             // rounded box and header rule; false: none
    std::string header_style = "bold";
    int padding = 1;                // blanks left and right of every cell

    Table& add_column(Column column);
    Table& add_row(std::vector<std::string> cells);
};

std::string render(const Table& table, const Console& console);
void print(Console& console, const Table& table);

}  // namespace olb::term
