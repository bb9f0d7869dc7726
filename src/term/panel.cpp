/*
 * Draws a framed box as text: a top border with the title set into it, the body lines between two
 * vertical borders, and a bottom border. render parses the markup, settles the inner width from
 * the content, the title, the padding and the console, then builds the rows as styled lines. Those
 * become text only at the end, with colour codes if the console has colour. print hands the result
 * to the console.
 */
#include "term/panel.h"

#include <algorithm>

#include "term/box.h"
#include "term/markup.h"
#include "term/text.h"

namespace olb::term {
namespace {

// The title markup as one line (line breaks become blanks).
Line title_line(const std::string& markup, const Style& border) {
    Line title;
    bool first = true;
    for (const auto& line : parse_markup(markup, border)) {
        if (!first) {
            append(title, " ", border);
        }
        first = false;
        append(title, line);
    }
    return title;
}

}  // namespace

std::string render(const Panel& panel, const Console& console) {
    const BoxChars box = box_chars(panel.box);
    // An empty or unknown border style falls back to the plain style, because parse_style gives
    // nullopt for both.
    const Style border = parse_style(panel.border_style).value_or(Style{});
    const int padding = std::max(0, panel.padding);
    const bool has_title = !panel.title.empty();

    auto body = parse_markup(panel.body);
    Line title = has_title ? title_line(panel.title, border) : Line{};
    int title_width = line_width(title);
    int content_width = 0;
    for (const auto& line : body) {
        content_width = std::max(content_width, line_width(line));
    }

    // Cells between the two vertical borders.
    const int widest = std::max(console.width() - 2, 2 * padding + 1);
    int inner = panel.expand
                    ? widest
                    : std::max(content_width, has_title ? title_width + 2 : 0) + 2 * padding;
    // The lower bound leaves at least one cell of text between the paddings, and widest is never
    // below it, as std::clamp requires.
    inner = std::clamp(inner, 2 * padding + 1, widest);
    const int text_width = inner - 2 * padding;

    std::vector<Line> lines;
    lines.reserve(body.size() + 2);

    Line top;
    append(top, box.top_left, border);
    const int title_area = inner - 2;  // one border piece is kept on each side
    // Below 3 cells there is no room for a blank, one cell of title and a blank, so the border
    // stays unbroken.
    if (has_title && title_area >= 3) {
        if (title_width + 2 > title_area) {
            title = truncate_line(title, title_area - 2);
            title_width = line_width(title);
        }
        // With inner 12 and a title of 4 cells, title_area is 10, free is 4 and left is 2: 3
        // border pieces, a blank, the title, a blank and 3 pieces fill the 12 cells.
        int free = title_area - title_width - 2;
        int left = free / 2;
        append(top, repeat(box.horizontal, left + 1), border);
        append(top, " ", border);
        append(top, title);
        append(top, " ", border);
        append(top, repeat(box.horizontal, free - left + 1), border);
    } else {
        append(top, repeat(box.horizontal, inner), border);
    }
    append(top, box.top_right, border);
    lines.push_back(std::move(top));

    auto add_body_line = [&](const Line& text) {
        Line line;
        append(line, box.vertical, border);
        append(line, std::string(static_cast<std::size_t>(padding), ' '));
        append(line, text);
        // The right padding is part of the fill, so short lines still end at the same right
        // border.
        int fill = std::max(0, text_width - line_width(text)) + padding;
        append(line, std::string(static_cast<std::size_t>(fill), ' '));
        append(line, box.vertical, border);
        lines.push_back(std::move(line));
    };
    for (const auto& line : body) {
        if (line_width(line) > text_width) {
            for (const auto& part : wrap_line(line, text_width)) {
                add_body_line(part);
            }
        } else {
            add_body_line(line);
        }
    }

    Line bottom;
    append(bottom, box.bottom_left, border);
    append(bottom, repeat(box.horizontal, inner), border);
    append(bottom, box.bottom_right, border);
    lines.push_back(std::move(bottom));

    std::string result;
    for (const auto& line : lines) {
        result += render_line(line, console.has_colour());
        result += '\n';
    }
    return result;
}

void print(Console& console, const Panel& panel) {
    std::string text = render(panel, console);
    text.pop_back();  // print_plain adds the final line break
    console.print_plain(text);
}

}  // namespace olb::term
