/*
 * Turns definitions such as "bold red on blue" into a Style, and a Style into a terminal escape
 * sequence. parse_style reads the words and stores attributes as bits and colours as ready SGR
 * parameters; combine lays one style over another; sgr joins the parts into one sequence. The
 * codes of attributes and named colours are taken from fmt's own output, while those of hex and
 * default colours are written here.
 */
#include "term/style.h"

#include <array>
#include <cctype>
#include <charconv>
#include <utility>

#include <fmt/color.h>

namespace olb::term {
namespace {

// Ties an attribute word to its fmt flag; the same flag is the bit stored in Style::emphasis.
struct NamedAttribute {
    std::string_view name;
    fmt::emphasis emphasis;
};

// In the order of their codes, which is the order they are written in.
constexpr std::array<NamedAttribute, 7> ATTRIBUTES{{
    {"bold", fmt::emphasis::bold},
    {"dim", fmt::emphasis::faint},
    {"italic", fmt::emphasis::italic},
    {"underline", fmt::emphasis::underline},
    {"blink", fmt::emphasis::blink},
    {"reverse", fmt::emphasis::reverse},
    {"strike", fmt::emphasis::strikethrough},
}};

struct NamedColour {
    std::string_view name;
    fmt::terminal_color colour;
};

// The last four names are aliases of bright_black, so "bright_grey" is no lighter than "grey".
constexpr std::array<NamedColour, 20> COLOURS{{
    {"black", fmt::terminal_color::black},
    {"red", fmt::terminal_color::red},
    {"green", fmt::terminal_color::green},
    {"yellow", fmt::terminal_color::yellow},
    {"blue", fmt::terminal_color::blue},
    {"magenta", fmt::terminal_color::magenta},
    {"cyan", fmt::terminal_color::cyan},
    {"white", fmt::terminal_color::white},
    {"bright_black", fmt::terminal_color::bright_black},
    {"bright_red", fmt::terminal_color::bright_red},
    {"bright_green", fmt::terminal_color::bright_green},
    {"bright_yellow", fmt::terminal_color::bright_yellow},
    {"bright_blue", fmt::terminal_color::bright_blue},
    {"bright_magenta", fmt::terminal_color::bright_magenta},
    {"bright_cyan", fmt::terminal_color::bright_cyan},
    {"bright_white", fmt::terminal_color::bright_white},
    {"grey", fmt::terminal_color::bright_black},
    {"gray", fmt::terminal_color::bright_black},
    {"bright_grey", fmt::terminal_color::bright_black},
    {"bright_gray", fmt::terminal_color::bright_black},
}};

// The SGR parameters fmt writes for a style of one part ("1" for bold, "44"
// for a blue background): its output is that part's sequence, then a reset.
std::string parameters(const fmt::text_style& style) {
    // For bold the output is ESC, "[1m" and then the reset: start is 2 and the first "m" is at 3,
    // which leaves "1". Only the first sequence is read, so the style must have a single part.
    const std::string escapes = fmt::format(style, "");
    const std::size_t start = escapes.find('[') + 1;
    return escapes.substr(start, escapes.find('m', start) - start);
}

// The parameters of each attribute, in the order of ATTRIBUTES.
const std::array<std::string, ATTRIBUTES.size()>& attribute_codes() {
    // Built on the first call and then reused, since sgr asks for it with each attribute it
    // writes.
    static const std::array<std::string, ATTRIBUTES.size()> codes = [] {
        std::array<std::string, ATTRIBUTES.size()> result;
        for (std::size_t i = 0; i < ATTRIBUTES.size(); ++i) {
            result[i] = parameters(fmt::text_style(ATTRIBUTES[i].emphasis));
        }
        return result;
    }();
    return codes;
}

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
    // The whole text must be read as a number: "1g" stops at the "g", so end falls short and the
    // word is refused.
    if (error != std::errc{} || end != two.data() + two.size()) {
        return std::nullopt;
    }
    return value;
}

// SGR parameters of a colour word, for the foreground or the background.
// "default" gives "39"/"49"; unknown words give nullopt.
std::optional<std::string> colour_code(std::string_view word, bool background) {
    if (word == "default") {
        return background ? "49" : "39";
    }
    if (word.size() == 7 && word[0] == '#') {
        auto r = hex_byte(word.substr(1, 2));
        auto g = hex_byte(word.substr(3, 2));
        auto b = hex_byte(word.substr(5, 2));
        if (!r || !g || !b) {
            return std::nullopt;
        }
        // As a foreground, "#ff8000" gives "38;2;255;128;0".
        return std::string(background ? "48" : "38") + ";2;" + std::to_string(*r) + ";" +
               std::to_string(*g) + ";" + std::to_string(*b);
    }
    for (const NamedColour& named : COLOURS) {
        if (named.name == word) {
            return parameters(background ? fmt::bg(named.colour) : fmt::fg(named.colour));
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
    // rest and the words cut from it are views into text, so text must outlive the loop.
    std::string_view rest = text;
    // In "bold red on #000000", "bold" sets a bit, "red" gives the foreground "31", "on" sets
    // background_next, and the last word gives the background "48;2;0;0;0".
    while (!rest.empty()) {
        std::size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(start);
        std::size_t end = rest.find(' ');
        std::string_view word = rest.substr(0, end);
        // The last word may have no blank after it; end is then npos and the whole rest is
        // removed, which ends the loop.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);

        // The word after "on" must be a colour, so "on bold" makes the whole definition invalid.
        if (background_next) {
            auto code = colour_code(word, true);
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
                // Attributes add up, while a second foreground or background colour replaces the
                // one before.
                style.emphasis |= static_cast<std::uint8_t>(attribute.emphasis);
                known = true;
                break;
            }
        }
        if (!known) {
            auto code = colour_code(word, false);
            if (!code) {
                return std::nullopt;
            }
            style.foreground = *code;
        }
        any = true;
    }
    // Refuses a definition without words, and one that ends in "on" with no colour after it.
    if (!any || background_next) {
        return std::nullopt;
    }
    return style;
}

// Attributes of both styles are joined, so the upper style can add one but not switch one off. A
// colour it leaves empty shows the lower style's; "default" is stored as "39" or "49" and so does
// replace it.
Style combine(const Style& under, const Style& over) {
    Style result = under;
    result.emphasis |= over.emphasis;
    if (!over.foreground.empty()) {
        result.foreground = over.foreground;
    }
    if (!over.background.empty()) {
        result.background = over.background;
    }
    return result;
}

std::string sgr(const Style& style) {
    // Without this, a style with no parts would give ESC and "[m", which terminals read as a
    // reset.
    if (style.empty()) {
        return {};
    }
    std::string params;
    // Puts a semicolon between the parts only: bold with a red foreground joins "1" and "31" to
    // "1;31".
    auto add = [&params](std::string_view code) {
        if (!params.empty()) {
            params += ';';
        }
        params += code;
    };
    for (std::size_t i = 0; i < ATTRIBUTES.size(); ++i) {
        if ((style.emphasis & static_cast<std::uint8_t>(ATTRIBUTES[i].emphasis)) != 0) {
            add(attribute_codes()[i]);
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
