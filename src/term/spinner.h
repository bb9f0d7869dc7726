#pragma once
// Spinner frames and the redraw pace shared by Status and Progress.
// Internal to the terminal toolkit.
#include <array>
#include <chrono>
#include <string_view>

namespace olb::term {

inline constexpr std::array<std::string_view, 10> SPINNER_FRAMES{"⠋", "⠙", "⠹", "⠸", "⠼",
                                                                 "⠴", "⠦", "⠧", "⠇", "⠏"};

// At most about ten redraws a second.
inline constexpr std::chrono::milliseconds REDRAW_INTERVAL{100};

inline std::string_view spinner_frame(int frame) {
    return SPINNER_FRAMES[static_cast<std::size_t>(frame) % SPINNER_FRAMES.size()];
}

// Erases the line the cursor is on and returns to its start.
inline constexpr std::string_view ERASE_LINE = "\r\x1b[2K";

}  // namespace olb::term
