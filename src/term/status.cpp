/*
 * Shows one spinner line that is rewritten in place while the program waits. The constructor
 * registers the object with the console and the wait hook, and draw writes the line without a line
 * break, so the cursor stays on it and hide can erase it. On a plain console active_ stays false
 * and nothing is registered or drawn.
 */
#include "term/status.h"

#include "term/markup.h"
#include "term/spinner.h"

namespace olb::term {

Status::Status(Console& console, std::string message)
    : console_(console), message_(std::move(message)) {
    if (!console_.is_terminal()) {
        return;
    }
    active_ = true;
    previous_live_ = console_.set_live(this);
    previous_hook_ = util::set_wait_hook([this] { refresh(); });
    draw();
}

Status::~Status() {
    if (!active_) {
        return;
    }
    // The hook and the live display go back first, so no redraw from them follows the final erase.
    util::set_wait_hook(std::move(previous_hook_));
    console_.set_live(previous_live_);
    hide();
}

void Status::update(std::string message) {
    message_ = std::move(message);
    if (active_) {
        draw();
    }
}

void Status::refresh() {
    if (!active_ || std::chrono::steady_clock::now() - last_draw_ < REDRAW_INTERVAL) {
        return;
    }
    ++frame_;
    draw();
}

void Status::hide() {
    console_.write_raw(ERASE_LINE);
}

void Status::show() {
    draw();
}

void Status::draw() {
    Line line;
    // "green" is a known colour word, so the result holds a value.
    append(line, spinner_frame(frame_), *parse_style("green"));
    append(line, " ");
    auto message = parse_markup(message_);
    for (std::size_t i = 0; i < message.size(); ++i) {
        if (i > 0) {
            append(line, " ");
        }
        append(line, message[i]);
    }
    // Kept on one screen line, so erasing it removes all of it.
    line = truncate_line(line, console_.width() - 1);
    console_.write_raw(std::string(ERASE_LINE) + render_line(line, console_.has_colour()));
    last_draw_ = std::chrono::steady_clock::now();
}

}  // namespace olb::term
