#pragma once
// Console: writes styled text to a stream. Text may carry inline markup:
// "[bold red]Error[/]", "[dim]…[/dim]", "[cyan]…[/]", nested tags, "[/]"
// closes the innermost open tag. Styles: bold, dim, italic, underline,
// and the colours black, red, green, yellow, blue, magenta, cyan, white
// (also "bright_<colour>"), combined with blanks ("bold blue").
// A literal "[" in outside text must be escaped with `escape()`.
//
// When the stream is not a terminal, or NO_COLOR is set, the console is
// plain: no escape codes, no cursor movement, no spinner frames.
// Never throws for bad markup: an unknown tag is printed as written.
#include <iosfwd>
#include <string>
#include <string_view>

namespace olb::term {

class Console {
public:
    // The process-wide console on stdout (terminal detection and NO_COLOR applied).
    static Console& out();

    // A console writing to `stream`; `terminal` enables styles and cursor moves.
    Console(std::ostream& stream, bool terminal, int width = 80);

    // Prints markup followed by a line break.
    void print(std::string_view markup = "");
    // Prints markup without a line break.
    void write(std::string_view markup);
    // Prints text literally (no markup), followed by a line break.
    void print_plain(std::string_view text);
    // Writes raw bytes (escape codes included) and flushes.
    void write_raw(std::string_view bytes);
    void flush();

    bool is_terminal() const { return terminal_; }
    int width() const { return width_; }
    std::ostream& stream() { return stream_; }

    // Markup rendered for this console (ANSI codes when a terminal, plain otherwise).
    std::string render(std::string_view markup) const;

private:
    std::ostream& stream_;
    bool terminal_;
    int width_;
};

// Escapes "[" so that outside text prints literally inside markup.
std::string escape(std::string_view text);
// The text without markup tags.
std::string strip_markup(std::string_view markup);
// Terminal cells that text (without markup) takes: emoji and CJK count two,
// combining marks zero (utf8proc).
int cell_width(std::string_view text);

}  // namespace olb::term
