#include <utf8proc.h>

#include "term/console.h"
#include "term/glyphs.h"

namespace olb::term {
namespace {

// Width and length of the code point at the start of `text`; a byte that does
// not start valid UTF-8 counts as one cell (it shows as a replacement mark).
std::pair<std::size_t, int> next_code_point(std::string_view text) {
    utf8proc_int32_t code_point = 0;
    auto consumed = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                     static_cast<utf8proc_ssize_t>(text.size()), &code_point);
    if (consumed <= 0) {
        return {1, 1};
    }
    return {static_cast<std::size_t>(consumed), utf8proc_charwidth(code_point)};
}

}  // namespace

std::vector<Glyph> split_glyphs(std::string_view text) {
    std::vector<Glyph> glyphs;
    std::size_t offset = 0;
    while (offset < text.size()) {
        auto [length, width] = next_code_point(text.substr(offset));
        if (width == 0 && !glyphs.empty()) {
            glyphs.back().length += length;  // combining mark, variation selector, joiner
        } else {
            glyphs.push_back({offset, length, width});
        }
        offset += length;
    }
    return glyphs;
}

int cell_width(std::string_view text) {
    int width = 0;
    std::size_t offset = 0;
    while (offset < text.size()) {
        auto [length, cells] = next_code_point(text.substr(offset));
        width += cells;
        offset += length;
    }
    return width;
}

}  // namespace olb::term
