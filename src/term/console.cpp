#include "term/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>

#include "term/markup.h"

namespace olb::term {
namespace {

// NO_COLOR set to any non-empty value turns styles off.
bool colour_disabled() {
    const char* value = std::getenv("NO_COLOR");
    return value != nullptr && value[0] != '\0';
}

// The width COLUMNS fixes; nullopt when it is unset or not a positive number.
std::optional<int> columns_width() {
    if (const char* columns = std::getenv("COLUMNS")) {
        int value = 0;
        const char* end = columns + std::strlen(columns);
        auto [ptr, error] = std::from_chars(columns, end, value);
        if (error == std::errc{} && ptr == end && value > 0) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<int> terminal_width(int fd) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return std::nullopt;
}

// The live display shared by the process-wide consoles.
LiveDisplay* shared_live = nullptr;

}  // namespace

Console& Console::out() {
    static Console console(std::cout, STDOUT_FILENO);
    return console;
}

Console& Console::err() {
    static Console console(std::cerr, STDERR_FILENO);
    return console;
}

Console::Console(std::ostream& stream, int fd)
    : Console(stream, isatty(fd) == 1, !colour_disabled(), 80) {
    if (auto fixed = columns_width()) {
        width_ = *fixed;
    } else if (terminal_) {
        width_fd_ = fd;
    }
    live_ = &shared_live;
}

Console::Console(std::ostream& stream, bool terminal, int width)
    : Console(stream, terminal, true, width) {}

Console::Console(std::ostream& stream, bool terminal, bool colour, int width)
    : stream_(stream),
      terminal_(terminal),
      colour_(terminal && colour),
      width_(width > 0 ? width : 80) {}

int Console::width() const {
    if (width_fd_ >= 0) {
        if (auto current = terminal_width(width_fd_)) {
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
    LiveDisplay* previous = *live_;
    *live_ = live;
    return previous;
}

void Console::print_rendered(std::string_view text) {
    LiveDisplay* live = terminal_ ? *live_ : nullptr;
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
