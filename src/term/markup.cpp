/*
 * Turns markup into styled lines and makes outside text fit to be put into it. The parser walks
 * the bytes once, gathers literal text in a buffer and keeps a stack of open tags; flush() turns
 * the buffer into a span styled by the tags open at that moment, so it has to run before the stack
 * or the line changes. escape() is the counterpart of the parser's backslash rules, and the two
 * must be changed together. strip_markup() runs the same parser and drops the styles.
 */
#include "term/markup.h"

#include <cctype>
#include <string>
#include <utility>

#include "term/console.h"

namespace olb::term {
namespace {

// Lower case with runs of blanks made one blank and no blanks at the ends,
// so "[/Bold  Red]" closes "[bold red]".
std::string normalize_tag(std::string_view tag) {
    std::string result;
    // A blank is held back until another character follows, which drops blanks at the end; one
    // before any text is not noted at all.
    bool blank = false;
    for (char c : tag) {
        if (c == ' ') {
            blank = !result.empty();
            continue;
        }
        if (blank) {
            result += ' ';
            blank = false;
        }
        result += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return result;
}

class MarkupParser {
  public:
    // Starts with one line, so flush() has a line to append to and empty markup gives one empty
    // line.
    explicit MarkupParser(const Style& base) : base_(base) { lines_.emplace_back(); }

    // Moves the lines out at the end, so a parser serves for one call.
    std::vector<Line> parse(std::string_view markup) {
        std::size_t i = 0;
        while (i < markup.size()) {
            char c = markup[i];
            if (c == '\\') {
                i = backslashes(markup, i);
            } else if (c == '[') {
                i = bracket(markup, i);
            } else if (c == '\n') {
                // Ends the span on the old line. The open tags stay, so a style runs on over line
                // breaks.
                flush();
                lines_.emplace_back();
                ++i;
            } else {
                text_ += c;
                ++i;
            }
        }
        flush();
        return std::move(lines_);
    }

  private:
    struct OpenTag {
        std::string name;
        Style style;
    };

    const Style& base_;
    std::vector<Line> lines_;
    std::vector<OpenTag> open_;
    std::string text_;

    // A run of backslashes: halved before "[" (an odd run escapes the "[")
    // and, when even, at the very end; kept as written elsewhere.
    std::size_t backslashes(std::string_view markup, std::size_t i) {
        std::size_t end = markup.find_first_not_of('\\', i);
        std::size_t count = (end == std::string_view::npos ? markup.size() : end) - i;
        // Three backslashes before "[" give one backslash and a literal "["; two give one
        // backslash and leave the "[" to start a tag.
        if (end != std::string_view::npos && markup[end] == '[') {
            text_.append(count / 2, '\\');
            if (count % 2 == 1) {
                text_ += '[';
                return end + 1;
            }
            return end;  // the "[" is read as a tag
        }
        // At the very end two backslashes become one, while a single one stays as it is.
        if (end == std::string_view::npos && count % 2 == 0) {
            text_.append(count / 2, '\\');
        } else {
            text_.append(count, '\\');
        }
        return i + count;
    }

    // A "[" that starts a tag, or else literal text.
    std::size_t bracket(std::string_view markup, std::size_t i) {
        // Stopping at another "[" or a line break keeps a tag within one line. In "[a [red]" the
        // first "[" becomes text and "[red]" is still read as a tag.
        std::size_t close = markup.find_first_of("[]\n", i + 1);
        if (close != std::string_view::npos && markup[close] == ']' &&
            apply_tag(markup.substr(i + 1, close - i - 1))) {
            return close + 1;
        }
        text_ += '[';
        // Only the "[" is consumed; what follows it is scanned as ordinary markup.
        return i + 1;
    }

    bool apply_tag(std::string_view tag) {
        if (tag.starts_with('/')) {
            std::string name = normalize_tag(tag.substr(1));
            if (open_.empty()) {
                // False makes bracket() keep the tag as text.
                return false;
            }
            if (name.empty()) {
                flush();
                open_.pop_back();
                return true;
            }
            for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
                if (it->name == name) {
                    // The text gathered so far still belongs under the tag being closed.
                    flush();
                    // Turns the reverse iterator into a forward one to the same element. Only that
                    // tag goes, and tags opened inside it stay: in "[bold][red]x[/bold]y" the y is
                    // still red.
                    open_.erase(std::next(it).base());
                    return true;
                }
            }
            return false;
        }
        auto style = parse_style(tag);
        if (!style) {
            return false;
        }
        // Runs only once the style is known to be valid, so a rejected tag does not split the text
        // around it.
        flush();
        open_.push_back({normalize_tag(tag), std::move(*style)});
        return true;
    }

    void flush() {
        if (text_.empty()) {
            return;
        }
        // Built anew from the base in the order the tags were opened, so closing a tag needs no
        // undoing of its style.
        Style style = base_;
        for (const auto& tag : open_) {
            style = combine(style, tag.style);
        }
        append(lines_.back(), text_, style);
        text_.clear();
    }
};

}  // namespace

std::vector<Line> parse_markup(std::string_view markup, const Style& base) {
    return MarkupParser(base).parse(markup);
}

std::string escape(std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string result;
    result.reserve(text.size());
    std::size_t run = 0;  // backslashes just written
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) {
            // A control character would drive the terminal: show its code.
            result += "\\x";
            result += HEX[c >> 4];
            result += HEX[c & 0xf];
            // The code ends in a hex digit, so backslashes before it no longer touch what comes
            // next.
            run = 0;
            continue;
        }
        if (c == 0xc2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9f) {  // C1 control U+0080..U+009F
                result += "\\u00";
                result += HEX[next >> 4];
                result += HEX[next & 0xf];
                ++i;
                run = 0;
                continue;
            }
        }
        if (c == '[') {
            // The run is already written once; adding as many again doubles it, and one more
            // escapes the "[". One backslash before "[" thus becomes three, which the parser reads
            // back as one and a literal "[".
            result.append(run + 1, '\\');
        }
        result += static_cast<char>(c);
        run = c == '\\' ? run + 1 : 0;
    }
    // Doubles a run at the end, so the parser halves it back and a tag joined on after the text is
    // not escaped by it.
    result.append(run, '\\');
    return result;
}

std::string strip_markup(std::string_view markup) {
    std::string result;
    bool first = true;
    // Going through the parser also resolves backslash escapes and keeps brackets that form no
    // tag.
    for (const auto& line : parse_markup(markup)) {
        if (!first) {
            result += '\n';
        }
        first = false;
        for (const auto& span : line) {
            result += span.text;
        }
    }
    return result;
}

}  // namespace olb::term
