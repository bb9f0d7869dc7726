/*
 * Turns a table into text in stages: markup cells are parsed into styled lines, column widths are
 * settled, then title, rules and rows are built as lines and rendered. The widths must come before
 * the drawing, since the title is centred over their total, rules are drawn to them and cells are
 * fitted and padded to them. Parsing also gives each row exactly one cell per column, so one
 * column index is valid in header, rows and widths alike.
 */
#include "term/table.h"

#include <algorithm>

#include "term/box.h"
#include "term/markup.h"
#include "term/text.h"

namespace olb::term {
namespace {

Line blanks(int count) {
    Line line;
    if (count > 0) {
        append(line, std::string(static_cast<std::size_t>(count), ' '));
    }
    return line;
}

// Widest word of a cell: the narrowest a wrapping column can become.
int widest_word(const std::vector<Line>& lines) {
    int widest = 0;
    for (const auto& line : lines) {
        for (const auto& word : wrap_line(line, 1)) {
            widest = std::max(widest, line_width(word));
        }
    }
    return widest;
}

// Three vectors indexed by column; `minimum` has an effect only for columns that are not fixed.
struct Layout {
    std::vector<int> widths;
    std::vector<bool> fixed;
    std::vector<int> minimum;  // narrowest width before words are split
};

// A parsed cell: its markup lines in the column's style.
using Cell = std::vector<Line>;

int natural_width(const Cell& cell) {
    int width = 0;
    for (const auto& line : cell) {
        width = std::max(width, line_width(line));
    }
    return width;
}

// Column widths: the widest cell, or the fixed width; narrowed when the
// table would be wider than the console (widest columns first, first down
// to their longest word, then further).
Layout layout(const Table& table, const std::vector<Cell>& header,
              const std::vector<std::vector<Cell>>& rows, int available) {
    const std::size_t count = table.columns.size();
    Layout result{std::vector<int>(count, 0), std::vector<bool>(count, false),
                  std::vector<int>(count, 1)};
    for (std::size_t c = 0; c < count; ++c) {
        const Column& column = table.columns[c];
        if (column.width) {
            // A fixed column takes no part in the narrowing below, so fixed widths can leave the
            // table wider than the console.
            result.widths[c] = std::max(1, *column.width);
            result.fixed[c] = true;
            continue;
        }
        int width = table.show_header ? natural_width(header[c]) : 0;
        int word = table.show_header ? widest_word(header[c]) : 0;
        for (const auto& row : rows) {
            width = std::max(width, natural_width(row[c]));
            // With `no_wrap` the floor is at least the widest row cell, so the first pass leaves
            // that column's row text whole and takes cells elsewhere.
            word = std::max(word, column.no_wrap ? natural_width(row[c]) : widest_word(row[c]));
        }
        result.widths[c] = width;
        result.minimum[c] = std::max(1, word);
    }

    int total = 0;
    for (int width : result.widths) {
        total += width;
    }
    int excess = total - available;
    for (int pass = 0; pass < 2 && excess > 0; ++pass) {
        // Takes one cell at a time from the widest column still above its floor, the first one on
        // a tie. Two free columns of 8 with 3 cells of excess and low floors become 7 and 8, 7 and
        // 7, then 6 and 7.
        while (excess > 0) {
            std::size_t widest = count;
            for (std::size_t c = 0; c < count; ++c) {
                int floor = pass == 0 ? result.minimum[c] : 1;
                if (!result.fixed[c] && result.widths[c] > floor &&
                    (widest == count || result.widths[c] > result.widths[widest])) {
                    widest = c;
                }
            }
            // No column can give more in this pass. The second pass goes on with a floor of 1;
            // what is still in excess after it remains, for example when the frame alone is wider
            // than the console.
            if (widest == count) {
                break;
            }
            --result.widths[widest];
            --excess;
        }
    }
    return result;
}

// The lines of a cell laid out in `width` cells.
std::vector<Line> fit_cell(const Cell& cell, const Column& column, int width) {
    std::vector<Line> lines;
    for (const auto& line : cell) {
        // Each markup line is fitted on its own, so the line breaks inside a cell survive.
        if (line_width(line) <= width) {
            lines.push_back(line);
        } else if (column.no_wrap) {
            lines.push_back(truncate_line(line, width));
        } else {
            for (auto& part : wrap_line(line, width)) {
                lines.push_back(std::move(part));
            }
        }
    }
    return lines;
}

Line aligned(const Line& text, Align align, int width) {
    // The lower bound covers a line wider than its column, such as a two-cell glyph in a column of
    // one cell.
    int free = std::max(0, width - line_width(text));
    // When centring, an odd blank goes to the right: 5 free cells give 2 on the left and 3 on the
    // right.
    int left = align == Align::Right ? free : align == Align::Center ? free / 2 : 0;
    Line line = blanks(left);
    append(line, text);
    append(line, blanks(free - left));
    return line;
}

}  // namespace

Table& Table::add_column(Column column) {
    columns.push_back(std::move(column));
    return *this;
}

// The number of cells is not checked here; render evens it out against the columns.
Table& Table::add_row(std::vector<std::string> cells) {
    rows.push_back(std::move(cells));
    return *this;
}

std::string render(const Table& table, const Console& console) {
    const std::size_t count = table.columns.size();
    const BoxChars box = box_chars(table.box);
    const Style border = parse_style(table.border_style).value_or(Style{});
    const Style header_style = parse_style(table.header_style).value_or(Style{});
    const int padding = std::max(0, table.padding);
    const bool terminal = console.has_colour();

    std::vector<Cell> header;
    for (const auto& column : table.columns) {
        header.push_back(parse_markup(column.header, header_style));
    }
    std::vector<std::vector<Cell>> rows;
    for (const auto& row : table.rows) {
        std::vector<Cell> cells;
        // Running over the columns instead of the row fills short rows with empty cells and drops
        // extra ones; layout and the drawing below index rows by column and depend on this.
        for (std::size_t c = 0; c < count; ++c) {
            Style style = parse_style(table.columns[c].style).value_or(Style{});
            cells.push_back(parse_markup(c < row.size() ? row[c] : std::string(), style));
        }
        rows.push_back(std::move(cells));
    }

    // The cells that content cannot use: padding on both sides of each column, and one more border
    // than there are columns. Three bordered columns with padding 1 take 6 + 4 = 10, which leaves
    // 70 of 80.
    const int frame =
        static_cast<int>(count) * 2 * padding + (table.border ? static_cast<int>(count) + 1 : 0);
    Layout widths = layout(table, header, rows, console.width() - frame);
    int total = frame;
    for (int width : widths.widths) {
        total += width;
    }

    std::vector<Line> lines;
    if (!table.title.empty()) {
        for (const auto& line : parse_markup(table.title)) {
            for (auto& part : wrap_line(line, std::max(1, total))) {
                Line centred = blanks((total - line_width(part)) / 2);
                append(centred, part);
                lines.push_back(std::move(centred));
            }
        }
    }

    auto rule = [&](std::string_view left, std::string_view cross, std::string_view right) {
        Line line;
        append(line, left, border);
        for (std::size_t c = 0; c < count; ++c) {
            if (c > 0) {
                append(line, cross, border);
            }
            // The padding is counted in so that corners and crossings meet the vertical borders of
            // the rows.
            append(line, repeat(box.horizontal, widths.widths[c] + 2 * padding), border);
        }
        append(line, right, border);
        lines.push_back(std::move(line));
    };

    auto add_row = [&](const std::vector<Cell>& cells) {
        std::vector<std::vector<Line>> fitted;
        // Starting at 1 gives a row its line even if none of its cells has any.
        std::size_t height = 1;
        for (std::size_t c = 0; c < count; ++c) {
            fitted.push_back(fit_cell(cells[c], table.columns[c], widths.widths[c]));
            height = std::max(height, fitted.back().size());
        }
        for (std::size_t h = 0; h < height; ++h) {
            Line line;
            if (table.border) {
                append(line, box.vertical, border);
            }
            for (std::size_t c = 0; c < count; ++c) {
                if (c > 0 && table.border) {
                    append(line, box.vertical, border);
                }
                append(line, blanks(padding));
                // A cell with fewer lines than the tallest is continued with blanks of full width,
                // which keeps the columns to its right in place.
                Line text = h < fitted[c].size() ? fitted[c][h] : Line{};
                append(line, aligned(text, table.columns[c].align, widths.widths[c]));
                append(line, blanks(padding));
            }
            if (table.border) {
                append(line, box.vertical, border);
            } else {
                line = trim_right(std::move(line));
            }
            lines.push_back(std::move(line));
        }
    };

    if (count > 0) {
        if (table.border) {
            rule(box.top_left, box.top_divider, box.top_right);
        }
        if (table.show_header) {
            add_row(header);
            if (table.border) {
                rule(box.rule_left, box.rule_cross, box.rule_right);
            }
        }
        for (const auto& row : rows) {
            add_row(row);
        }
        if (table.border) {
            rule(box.bottom_left, box.bottom_divider, box.bottom_right);
        }
    }

    std::string result;
    for (const auto& line : lines) {
        result += render_line(line, terminal);
        result += '\n';
    }
    return result;
}

void print(Console& console, const Table& table) {
    std::string text = render(table, console);
    // A table with neither title nor columns renders to an empty string, on which pop_back would
    // be undefined.
    if (text.empty()) {
        return;
    }
    text.pop_back();  // print_plain adds the final line break
    console.print_plain(text);
}

}  // namespace olb::term
