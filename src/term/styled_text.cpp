/*
 * Lays out styled lines by taking spans apart into glyphs, measuring these in terminal cells and
 * joining them into spans again. wrap_line and truncate_line share this path: glyphs_of splits the
 * line, the summed widths decide where to cut, and append rebuilds the pieces, merging neighbours
 * of equal style. render_line comes last, because widths are measured on text without escape
 * codes.
 */
#include "term/styled_text.h"

#include "term/console.h"
#include "term/glyphs.h"

namespace olb::term {
namespace {

// One glyph of a line with the style of its span.
struct StyledGlyph {
    std::string_view text;
    int width;
    const Style* style;
    bool blank() const { return text == " "; }
};

// The views and style pointers refer into the spans of `line`, so the result is valid only while
// that line lives unchanged.
std::vector<StyledGlyph> glyphs_of(const Line& line) {
    std::vector<StyledGlyph> result;
    for (const auto& span : line) {
        std::string_view text = span.text;
        for (const auto& glyph : split_glyphs(text)) {
            result.push_back({text.substr(glyph.offset, glyph.length), glyph.width, &span.style});
        }
    }
    return result;
}

void append_glyphs(Line& line, const std::vector<StyledGlyph>& glyphs, std::size_t begin,
                   std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
        append(line, glyphs[i].text, *glyphs[i].style);
    }
}

int width_of(const std::vector<StyledGlyph>& glyphs, std::size_t begin, std::size_t end) {
    int width = 0;
    for (std::size_t i = begin; i < end; ++i) {
        width += glyphs[i].width;
    }
    return width;
}

}  // namespace

void append(Line& line, std::string_view text, const Style& style) {
    if (text.empty()) {
        return;
    }
    // Without this merge, a line rebuilt glyph by glyph would carry an escape sequence for every
    // styled glyph.
    if (!line.empty() && line.back().style == style) {
        line.back().text += text;
    } else {
        line.push_back({std::string(text), style});
    }
}

void append(Line& line, const Line& more) {
    for (const auto& span : more) {
        append(line, span.text, span.style);
    }
}

int line_width(const Line& line) {
    int width = 0;
    for (const auto& span : line) {
        width += cell_width(span.text);
    }
    return width;
}

// With width 5, "ab cd ef" gives "ab cd" (2 + 1 + 2 cells) and "ef"; the blank before "ef" is
// dropped at the break.
std::vector<Line> wrap_line(const Line& line, int width) {
    if (width < 1) {
        width = 1;
    }
    auto glyphs = glyphs_of(line);
    std::vector<Line> lines(1);
    int used = 0;  // cells on the current line
    std::size_t i = 0;
    while (i < glyphs.size()) {
        // The next blanks (possibly none) and the word after them.
        std::size_t word = i;
        while (word < glyphs.size() && glyphs[word].blank()) {
            ++word;
        }
        std::size_t end = word;
        while (end < glyphs.size() && !glyphs[end].blank()) {
            ++end;
        }
        int blanks = width_of(glyphs, i, word);
        int word_width = width_of(glyphs, word, end);
        bool at_start = lines.size() == 1 && used == 0;  // indentation of the first line stays

        if (used + blanks + word_width <= width) {
            append_glyphs(lines.back(), glyphs, i, end);
            used += blanks + word_width;
            i = end;
            continue;
        }
        if (word == end) {
            break;  // blanks at the end that do not fit
        }
        // Indentation narrower than the line is kept and the word starts behind it: two blanks and
        // a 12-letter word at width 10 give 8 letters, then 4.
        if (at_start && blanks > 0 && blanks < width) {
            append_glyphs(lines.back(), glyphs, i, word);
            used = blanks;
        } else if (used > 0) {
            lines.emplace_back();
            used = 0;
        }
        // The word, split where it does not fit on a line.
        for (std::size_t g = word; g < end; ++g) {
            // `used > 0` lets a glyph wider than the whole line stand alone instead of leaving an
            // empty line before it.
            if (used > 0 && used + glyphs[g].width > width) {
                lines.emplace_back();
                used = 0;
            }
            append(lines.back(), glyphs[g].text, *glyphs[g].style);
            used += glyphs[g].width;
        }
        i = end;
    }
    for (auto& wrapped : lines) {
        wrapped = trim_right(std::move(wrapped));
    }
    return lines;
}

Line truncate_line(const Line& line, int width) {
    if (line_width(line) <= width) {
        return line;
    }
    Line result;
    if (width <= 0) {
        return result;
    }
    auto glyphs = glyphs_of(line);
    int used = 0;
    std::size_t i = 0;
    // One cell is reserved for the "…": "abcdef" at width 4 becomes "abc…". A two-cell glyph that
    // would cross the limit is left out whole, so the result may be narrower than `width`.
    while (i < glyphs.size() && used + glyphs[i].width <= width - 1) {
        used += glyphs[i].width;
        ++i;
    }
    append_glyphs(result, glyphs, 0, i);
    append(result, "…", i < glyphs.size() ? *glyphs[i].style : Style{});
    return result;
}

Line trim_right(Line line) {
    while (!line.empty()) {
        auto& text = line.back().text;
        auto last = text.find_last_not_of(' ');
        // A span of nothing but blanks goes entirely, and the search continues in the span before
        // it.
        if (last == std::string::npos) {
            line.pop_back();
            continue;
        }
        text.erase(last + 1);
        break;
    }
    return line;
}

std::string render_line(const Line& line, bool terminal) {
    std::string result;
    for (const auto& span : line) {
        // Each styled span ends with a reset, so its style does not reach the next span or the
        // following line.
        if (terminal && !span.style.empty()) {
            result += sgr(span.style);
            result += span.text;
            result += SGR_RESET;
        } else {
            result += span.text;
        }
    }
    return result;
}

}  // namespace olb::term
