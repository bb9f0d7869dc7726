#include "term/style.h"

#include <array>
#include <cctype>
#include <charconv>
#include <utility>

namespace olb::term {
namespace {

struct NamedAttribute {
    std::string_view name;
    unsigned flag;
};

constexpr std::array<NamedAttribute, 7> ATTRIBUTES{{
    {"bold", ATTR_BOLD},
    {"dim", ATTR_DIM},
    {"italic", ATTR_ITALIC},
    {"underline", ATTR_UNDERLINE},
    {"blink", ATTR_BLINK},
    {"reverse", ATTR_REVERSE},
    {"strike", ATTR_STRIKE},
}};

constexpr std::array<std::string_view, 8> COLOURS{"black", "red",     "green", "yellow",
                                                  "blue",  "magenta", "cyan",  "white"};

constexpr std::array<std::pair<unsigned, int>, 7> ATTRIBUTE_CODES{{
    {ATTR_BOLD, 1},
    {ATTR_DIM, 2},
    {ATTR_ITALIC, 3},
    {ATTR_UNDERLINE, 4},
    {ATTR_BLINK, 5},
    {ATTR_REVERSE, 7},
    {ATTR_STRIKE, 9},
}};

std::string lower(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return result;
}

std::optional<int> hex_byte(std::string_view two) {
    int value = 0;
    auto [end, error] = std::from_chars(two.data(), two.data() + two.size(), value, 16);
    if (error != std::errc{} || end != two.data() + two.size()) {
        return std::nullopt;
    }
    return value;
}

// SGR parameters of a colour word: `base` is 30 for foreground, 40 for background.
// "default" gives "39"/"49"; unknown words give nullopt.
std::optional<std::string> colour_code(std::string_view word, int base) {
    if (word == "default") {
        return std::to_string(base + 9);
    }
    if (word.size() == 7 && word[0] == '#') {
        auto r = hex_byte(word.substr(1, 2));
        auto g = hex_byte(word.substr(3, 2));
        auto b = hex_byte(word.substr(5, 2));
        if (!r || !g || !b) {
            return std::nullopt;
        }
        return std::to_string(base + 8) + ";2;" + std::to_string(*r) + ";" + std::to_string(*g) +
               ";" + std::to_string(*b);
    }
    int offset = base;
    if (word.starts_with("bright_")) {
        word.remove_prefix(7);
        offset = base + 60;
    }
    if (word == "grey" || word == "gray") {
        return std::to_string(base + 60);  // bright black
    }
    for (std::size_t i = 0; i < COLOURS.size(); ++i) {
        if (COLOURS[i] == word) {
            return std::to_string(offset + static_cast<int>(i));
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<Style> parse_style(std::string_view definition) {
    Style style;
    bool any = false;
    bool background_next = false;
    std::string text = lower(definition);
    std::string_view rest = text;
    while (!rest.empty()) {
        std::size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(start);
        std::size_t end = rest.find(' ');
        std::string_view word = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);

        if (background_next) {
            auto code = colour_code(word, 40);
            if (!code) {
                return std::nullopt;
            }
            style.background = *code;
            background_next = false;
            any = true;
            continue;
        }
        if (word == "on") {
            background_next = true;
            continue;
        }
        bool known = false;
        for (const auto& attribute : ATTRIBUTES) {
            if (attribute.name == word) {
                style.attributes |= attribute.flag;
                known = true;
                break;
            }
        }
        if (!known) {
            auto code = colour_code(word, 30);
            if (!code) {
                return std::nullopt;
            }
            style.foreground = *code;
        }
        any = true;
    }
    if (!any || background_next) {
        return std::nullopt;
    }
    return style;
}

Style combine(const Style& under, const Style& over) {
    Style result = under;
    result.attributes |= over.attributes;
    if (!over.foreground.empty()) {
        result.foreground = over.foreground;
    }
    if (!over.background.empty()) {
        result.background = over.background;
    }
    return result;
}

std::string sgr(const Style& style) {
    if (style.empty()) {
        return {};
    }
    std::string params;
    auto add = [&params](std::string_view code) {
        if (!params.empty()) {
            params += ';';
        }
        params += code;
    };
    for (const auto& [flag, code] : ATTRIBUTE_CODES) {
        if ((style.attributes & flag) != 0) {
            add(std::to_string(code));
        }
    }
    if (!style.foreground.empty()) {
        add(style.foreground);
    }
    if (!style.background.empty()) {
        add(style.background);
    }
    return "\x1b[" + params + "m";
}

}  // namespace olb::term
