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
// When the stream is not a terminal, or NO_COLOR is set, the console is
// plain: no escape codes, no cursor movement, no spinner frames.
// Never throws for bad markup; stream errors are left to the stream.
#include <iosfwd>
#include <string>
#include <string_view>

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
    // The process-wide console on stdout: a terminal when stdout is one and
    // NO_COLOR is not set; width from COLUMNS, else the terminal, else 80.
    static Console& out();
    // The process-wide console on stderr, for notices that must stay apart
    // from a document on stdout; a terminal when stderr is one.
    static Console& err();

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

    // Attaches a live display (nullptr detaches); returns the one attached before.
    LiveDisplay* set_live(LiveDisplay* live);

  private:
    void print_rendered(std::string_view text);

    std::ostream& stream_;
    bool terminal_;
    int width_;
    LiveDisplay* live_ = nullptr;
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
