#pragma once
// Console: writes styled text to a stream. Text may carry inline markup:
// "[bold red]Error[/]", "[dim]…[/dim]", "[cyan]…[/]", nested tags, "[/]"
// closes the innermost open tag. Styles: bold, dim, italic, underline,
// and the colours black, red, green, yellow, blue, magenta, cyan, white
// (also "bright_<colour>", "grey", "#rrggbb", "on <colour>"), combined with
// blanks ("bold blue"). A literal "[" in outside text must be escaped with
// `escape()`; a bracket that does not form a known tag ("[1]", "[y/n]") is
// printed as written.
//
// Colour and motion are separate decisions. A console on a terminal moves
// the cursor (spinners, progress bars); one that is not (a pipe, a file) is
// plain: no cursor movement, no spinner frames. Colour (escape codes for
// styles) needs a terminal too, and NO_COLOR turns it off without stopping
// the motion.
// Never throws for bad markup; stream errors are left to the stream.
#include <iosfwd>
#include <string>
#include <string_view>
#include "os/console.h"

namespace olb::term {

// A display kept at the bottom of the output that redraws itself (the
// status spinner, the progress bars). While one is attached to a console,
// every printed line hides it first and shows it again after.
class LiveDisplay {
  public:
    virtual void hide() = 0;
    virtual void show() = 0;

  protected:
    ~LiveDisplay() = default;
};

class Console {
  public:
    // The process-wide consoles on stdout (results, tables, documents) and
    // on stderr (errors, warnings, notices, progress). Each is a terminal
    // when its stream is one, coloured unless NO_COLOR is set; the width
    // comes from COLUMNS, else follows the terminal as it is resized, else
    // 80. The two share their live display, so a line printed on one hides
    // and redraws the bars shown on the other.
    static Console& out();
    static Console& err();

    // A console writing to `stream`; `terminal` enables cursor moves and,
    // with it, styles.
    Console(std::ostream& stream, bool terminal, int width = 80);
    // As above, with styles only when `colour` is also set.
    Console(std::ostream& stream, bool terminal, bool colour, int width);
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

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
    bool has_colour() const { return colour_; }
    // The width in cells, read afresh from the terminal when it follows one.
    int width() const;
    std::ostream& stream() { return stream_; }

    // Markup rendered for this console (ANSI codes when coloured, plain otherwise).
    std::string render(std::string_view markup) const;

    // Attaches a live display (nullptr detaches); returns the one attached before.
    LiveDisplay* set_live(LiveDisplay* live);

  private:
    // A process-wide console on the file descriptor `fd` of `stream`.
    Console(std::ostream& stream, os::Stream which);
    void print_rendered(std::string_view text);

    std::ostream& stream_;
    bool terminal_;
    bool colour_;
    int width_;
    // The terminal whose width is followed; none: a fixed width.
    std::optional<os::Stream> width_stream_;
    LiveDisplay* own_live_ = nullptr;
    LiveDisplay** live_ = &own_live_;  // shared by the process-wide consoles
};

// Makes outside text safe to print inside markup: "[" is escaped so it
// prints literally, and every control character but line feed and tab is
// shown as its code ("\x1b", C1 controls as "\u009b"), so text from a
// server or a file can never drive the terminal.
std::string escape(std::string_view text);
// The text without markup tags.
std::string strip_markup(std::string_view markup);
// Terminal cells that text (without markup) takes: emoji and CJK count two,
// combining marks zero (utf8proc).
int cell_width(std::string_view text);

}  // namespace olb::term
