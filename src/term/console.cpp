#include "term/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "term/markup.h"

namespace olb::term {
namespace {

// NO_COLOR set to any non-empty value turns styles off.
bool colour_disabled() {
    const char* value = std::getenv("NO_COLOR");
    return value != nullptr && value[0] != '\0';
}

int detect_width(int fd) {
    if (const char* columns = std::getenv("COLUMNS")) {
        int value = 0;
        const char* end = columns + std::strlen(columns);
        auto [ptr, error] = std::from_chars(columns, end, value);
        if (error == std::errc{} && ptr == end && value > 0) {
            return value;
        }
    }
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

}  // namespace

Console& Console::out() {
    static Console console(std::cout, isatty(STDOUT_FILENO) == 1 && !colour_disabled(),
                           detect_width(STDOUT_FILENO));
    return console;
}

Console& Console::err() {
    static Console console(std::cerr, isatty(STDERR_FILENO) == 1 && !colour_disabled(),
                           detect_width(STDERR_FILENO));
    return console;
}

Console::Console(std::ostream& stream, bool terminal, int width)
    : stream_(stream), terminal_(terminal), width_(width > 0 ? width : 80) {}

std::string Console::render(std::string_view markup) const {
    std::string result;
    bool first = true;
    for (const auto& line : parse_markup(markup)) {
        if (!first) {
            result += '\n';
        }
        first = false;
        result += render_line(line, terminal_);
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
    LiveDisplay* previous = live_;
    live_ = live;
    return previous;
}

void Console::print_rendered(std::string_view text) {
    LiveDisplay* live = terminal_ ? live_ : nullptr;
    if (live != nullptr) {
        live->hide();
    }
    stream_ << text << '\n';
    stream_.flush();
    if (live != nullptr) {
        live->show();
    }
}

}  // namespace olb::term
