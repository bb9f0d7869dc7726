/*
 * Renders markup for a stream and keeps a live display intact around printed lines. print() and
 * print_plain() both end in print_rendered(), which hides the display, writes and shows it again,
 * while write() and write_raw() go straight to the stream. The two process-wide consoles are built
 * on first use and share one display slot; other consoles have a slot of their own.
 */
#include "term/console.h"

#include <charconv>
#include <iostream>
#include <optional>

#include "os/console.h"
#include "os/environment.h"
#include "term/markup.h"

namespace olb::term {
namespace {

// NO_COLOR set to any non-empty value turns styles off.
bool colour_disabled() {
    const std::optional<std::string> value = os::environment_variable("NO_COLOR");
    return value && !value->empty();
}

// The width COLUMNS fixes; nullopt when it is unset or not a positive number.
std::optional<int> columns_width() {
    if (const std::optional<std::string> text = os::environment_variable("COLUMNS")) {
        int value = 0;
        const char* columns = text->data();
        const char* end = columns + text->size();
        auto [ptr, error] = std::from_chars(columns, end, value);
        // The whole text must be the number: "120" is taken, while "120x", "0" and an empty value
        // are refused.
        if (error == std::errc{} && ptr == end && value > 0) {
            return value;
        }
    }
    return std::nullopt;
}

// The live display shared by the process-wide consoles.
LiveDisplay* shared_live = nullptr;

}  // namespace

Console& Console::out() {
    static Console console(std::cout, os::Stream::Output);
    return console;
}

Console& Console::err() {
    static Console console(std::cerr, os::Stream::Error);
    return console;
}

// A terminal that cannot take escape sequences (an old Windows console)
// is written to as plain text, as a file would be.
Console::Console(std::ostream& stream, os::Stream which)
    : Console(stream, os::enable_escape_sequences(which), !colour_disabled(), 80) {
    if (auto fixed = columns_width()) {
        width_ = *fixed;
    } else if (terminal_) {
        width_stream_ = which;
    }
    // Replaces the console's own slot, set by the member initialiser, with the shared one.
    live_ = &shared_live;
}

Console::Console(std::ostream& stream, bool terminal, int width)
    : Console(stream, terminal, true, width) {}

// Colour needs a terminal even when asked for, and a width of 0 or less becomes 80.
Console::Console(std::ostream& stream, bool terminal, bool colour, int width)
    : stream_(stream),
      terminal_(terminal),
      colour_(terminal && colour),
      width_(width > 0 ? width : 80) {}

int Console::width() const {
    if (width_stream_) {
        // A terminal that reports no width falls back to the stored one.
        if (auto current = os::terminal_width(*width_stream_)) {
            return *current;
        }
    }
    return width_;
}

std::string Console::render(std::string_view markup) const {
    std::string result;
    bool first = true;
    for (const auto& line : parse_markup(markup)) {
        if (!first) {
            result += '\n';
        }
        first = false;
        result += render_line(line, colour_);
    }
    return result;
}

void Console::print(std::string_view markup) {
    print_rendered(render(markup));
}

void Console::write(std::string_view markup) {
    stream_ << render(markup);
    stream_.flush();
}

void Console::print_plain(std::string_view text) {
    print_rendered(text);
}

void Console::write_raw(std::string_view bytes) {
    stream_ << bytes;
    stream_.flush();
}

void Console::flush() {
    stream_.flush();
}

LiveDisplay* Console::set_live(LiveDisplay* live) {
    // Changes the slot, not the pointer to it, so on a process-wide console the change is seen by
    // the other one too.
    LiveDisplay* previous = *live_;
    *live_ = live;
    return previous;
}

void Console::print_rendered(std::string_view text) {
    // Output that does not go to a terminal leaves the display alone.
    LiveDisplay* live = terminal_ ? *live_ : nullptr;
    if (live != nullptr) {
        live->hide();
    }
    stream_ << text << '\n';
    // Flushed before the display returns: it may be drawn through another stream, and would
    // otherwise appear ahead of this line.
    stream_.flush();
    if (live != nullptr) {
        live->show();
    }
}

}  // namespace olb::term
