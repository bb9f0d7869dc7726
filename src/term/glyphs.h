#pragma once
// Glyphs: text split into the pieces a terminal draws as one unit (a code
// point with the zero-width code points that follow it), each with its width
// in cells. Internal to the terminal toolkit. Never throws.
#include <cstddef>
#include <string_view>
#include <vector>

namespace olb::term {

struct Glyph {
    std::size_t offset = 0;  // byte offset in the text
    std::size_t length = 0;  // bytes
    int width = 0;           // terminal cells
};

// Invalid UTF-8 bytes become one-cell glyphs of their own.
std::vector<Glyph> split_glyphs(std::string_view text);

}  // namespace olb::term
