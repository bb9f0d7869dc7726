/*
 * Keeps a block of progress bars below the printed output and redraws it in place. Changing a task
 * stores the new value and calls refresh, as does the wait hook; refresh drops unforced calls that
 * come too soon after the last draw. bar_lines lays out the rows, draw_sequence turns them into
 * text and notes their widths, and erase_sequence uses those widths to remove them before the next
 * draw. The constructor saves the previous hook and live display, which stop puts back. On a plain
 * console active_ stays false, so refresh and stop do nothing.
 */
#include "term/progress.h"

#include <algorithm>

#include <fmt/format.h>

#include "term/markup.h"
#include "term/spinner.h"
#include "term/text.h"

namespace olb::term {
namespace {

constexpr int BAR_WIDTH = 40;
constexpr int MIN_BAR_WIDTH = 10;

// The label markup as one line.
Line label_line(const std::string& markup) {
    Line line;
    bool first = true;
    for (const auto& part : parse_markup(markup)) {
        if (!first) {
            append(line, " ");
        }
        first = false;
        append(line, part);
    }
    return line;
}

Style style(std::string_view name) {
    return parse_style(name).value_or(Style{});
}

constexpr std::string_view HIDE_CURSOR = "\x1b[?25l";
constexpr std::string_view SHOW_CURSOR = "\x1b[?25h";

// "H:MM:SS" of a whole number of seconds.
std::string clock_text(long long seconds) {
    // For 3725 seconds, 3725 / 3600 is 1, 62 % 60 is 2 and 3725 % 60 is 5, which gives "1:02:05".
    return fmt::format("{}:{:02d}:{:02d}", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

// A total as kept: OPEN_ENDED, or 0 and up.
int checked_total(int total) {
    return total == Progress::OPEN_ENDED ? total : std::max(0, total);
}

}  // namespace

Progress::Progress(Console& console) : console_(console) {
    if (!console_.is_terminal()) {
        return;
    }
    active_ = true;
    // The console and the hook are given this object's address here, so it must stay in place
    // until stop has run.
    previous_live_ = console_.set_live(this);
    previous_hook_ = util::set_wait_hook([this] { refresh(); });
}

Progress::~Progress() {
    stop();
}

// A task's index is its position in tasks_, and tasks are never removed, so indexes stay valid.
// The pointer may not: add_task can move the vector's elements.
Progress::Task* Progress::find(int task) {
    if (task < 0 || static_cast<std::size_t>(task) >= tasks_.size()) {
        return nullptr;
    }
    return &tasks_[static_cast<std::size_t>(task)];
}

int Progress::add_task(std::string label, int total, bool show_count) {
    TaskOptions options;
    options.show_count = show_count;
    return add_task(std::move(label), total, options);
}

int Progress::add_task(std::string label, int total, const TaskOptions& options) {
    Task task;
    task.label = std::move(label);
    task.total = checked_total(total);
    task.completed = std::max(0, options.completed);
    task.options = options;
    // The corrected start value is kept as well, because time_text counts only the work done
    // beyond it.
    task.options.completed = task.completed;
    task.added = std::chrono::steady_clock::now();
    tasks_.push_back(std::move(task));
    // Forced, so a new bar shows even within the redraw interval.
    refresh(true);
    return static_cast<int>(tasks_.size()) - 1;
}

void Progress::set_total(int task, int total) {
    if (Task* found = find(task)) {
        found->total = checked_total(total);
        refresh();
    }
}

void Progress::advance(int task, int amount) {
    if (Task* found = find(task)) {
        // A negative amount takes the count back, but not below 0. A count above the total is kept
        // and only capped when drawn, so a larger total set later still sees it.
        found->completed = std::max(0, found->completed + amount);
        refresh();
    }
}

void Progress::set_completed(int task, int completed) {
    if (Task* found = find(task)) {
        found->completed = std::max(0, completed);
        refresh();
    }
}

void Progress::set_label(int task, std::string label) {
    if (Task* found = find(task)) {
        found->label = std::move(label);
        refresh();
    }
}

void Progress::print(std::string_view markup) {
    console_.print(markup);
}

void Progress::refresh(bool force) {
    if (!active_) {
        return;
    }
    auto now = std::chrono::steady_clock::now();
    if (!force && now - last_draw_ < REDRAW_INTERVAL) {
        return;
    }
    ++frame_;
    // Erase and draw in one write, so the bars do not flicker.
    std::string text = erase_sequence();
    // The erase text must be built first: draw_sequence replaces drawn_widths_, which
    // erase_sequence reads.
    text += draw_sequence();
    console_.write_raw(text);
}

void Progress::stop() {
    if (!active_) {
        return;
    }
    // The last draw must come while active_ is still true, or refresh would return at once and
    // leave old values on screen.
    refresh(true);
    if (cursor_hidden_) {
        console_.write_raw(SHOW_CURSOR);
        cursor_hidden_ = false;
    }
    util::set_wait_hook(std::move(previous_hook_));
    console_.set_live(previous_live_);
    active_ = false;
}

void Progress::hide() {
    erase_bars();
}

void Progress::show() {
    draw_bars();
}

// The bar lines were drawn to fit the width of their time; a terminal made
// narrower since wraps each of them over several rows, all of which go.
std::string Progress::erase_sequence() const {
    const int width = std::max(1, console_.width());
    int rows = 0;
    for (int cells : drawn_widths_) {
        // A bar of 79 cells on a terminal now 40 wide takes (79 + 39) / 40 = 2 rows. A bar of no
        // cells still takes the row of its line break.
        rows += std::max(1, (cells + width - 1) / width);
    }
    if (rows == 0) {
        return {};
    }
    // Each bar ended with a line break, so the cursor stands on the row below them: go up, return
    // to the first column and erase to the end of the screen.
    return "\x1b[" + std::to_string(rows) + "A\r\x1b[J";
}

std::string Progress::draw_sequence() {
    std::string text;
    if (!cursor_hidden_ && !tasks_.empty()) {
        text += HIDE_CURSOR;
        cursor_hidden_ = true;
    }
    drawn_widths_.clear();
    for (const Line& line : bar_lines()) {
        text += render_line(line, console_.has_colour());
        text += '\n';
        drawn_widths_.push_back(line_width(line));
    }
    last_draw_ = std::chrono::steady_clock::now();
    return text;
}

void Progress::erase_bars() {
    console_.write_raw(erase_sequence());
    // With the widths forgotten, a second erase before the next draw does nothing; otherwise it
    // would remove lines above the bars.
    drawn_widths_.clear();
}

void Progress::draw_bars() {
    console_.write_raw(draw_sequence());
}

std::string Progress::time_text(const Task& task) const {
    if (!task.options.timed) {
        return {};
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::steady_clock::now() - task.added)
                             .count();
    std::string text = "elapsed " + clock_text(elapsed);
    const int done_here = task.completed - task.options.completed;
    const int left = task.total - task.completed;
    // There is no estimate before the first progress or with nothing left; an open-ended total of
    // -1 makes left negative. After 30 seconds, a bar begun at 10 and now at 25 of 55 has 15 done
    // and 30 left: 30 * 30 / 15 = 60 gives "0:01:00".
    if (done_here > 0 && left > 0) {
        text += ", about " + clock_text(elapsed * left / done_here) + " left";
    }
    return text;
}

// Shares bar_lines with the live display but leaves the cursor and drawn_widths_ alone, so it
// works whether or not the display is active.
std::string Progress::render_bars() const {
    std::string result;
    for (const Line& line : bar_lines()) {
        result += render_line(line, console_.has_colour());
        result += '\n';
    }
    return result;
}

std::vector<Line> Progress::bar_lines() const {
    if (tasks_.empty()) {
        return {};
    }
    // The bars in the order they are drawn: those marked last at the bottom.
    std::vector<const Task*> order;
    // Two passes keep the order of adding within each group.
    for (const auto& task : tasks_) {
        if (!task.options.last) {
            order.push_back(&task);
        }
    }
    for (const auto& task : tasks_) {
        if (task.options.last) {
            order.push_back(&task);
        }
    }
    std::vector<Line> labels;
    std::vector<std::string> times;
    int label_width = 0;
    int count_width = 0;
    int time_width = 0;
    for (const Task* task : order) {
        labels.push_back(label_line(task->label));
        label_width = std::max(label_width, line_width(labels.back()));
        // Leaves room for the total on both sides of the slash: 120 has 3 digits, so "120/120"
        // needs 2 * 3 + 1 = 7 cells.
        if (task->options.show_count) {
            const int total = std::max(0, task->total);
            count_width =
                std::max(count_width, 2 * static_cast<int>(std::to_string(total).size()) + 1);
        }
        times.push_back(time_text(*task));
        if (!times.back().empty()) {
            time_width = std::max(time_width, 1 + static_cast<int>(times.back().size()));
        }
    }

    const int available = console_.width() - 1;  // a full line would wrap on some terminals
    // spinner, blank, label, blank, bar, blank, [count, blank,] "100%"
    int fixed = 1 + 1 + 1 + 1 + (count_width > 0 ? count_width + 1 : 0) + 4;
    // The times only where the bars still fit beside them.
    if (available - fixed - time_width >= MIN_BAR_WIDTH) {
        fixed += time_width;
    } else {
        // Dropped for all bars together, so the rows keep the same columns.
        std::fill(times.begin(), times.end(), std::string());
    }
    // The bar gives way first, down to its minimum, and then the label is cut. With 39 cells
    // available, 16 fixed and a label of 20, 39 - 16 - 20 = 3 is raised to 10, and the label gets
    // 39 - 16 - 10 = 13.
    int bar_width = std::clamp(available - fixed - label_width, MIN_BAR_WIDTH, BAR_WIDTH);
    label_width = std::max(0, std::min(label_width, available - fixed - bar_width));

    const Style spinner_style = style("green");
    const Style done_style = style("green");
    const Style running_style = style("magenta");
    const Style rest_style = style("bright_black");
    const Style count_style = style("green");
    const Style percent_style = style("magenta");
    const Style time_style = style("cyan");

    std::vector<Line> result;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const Task& task = *order[i];
        const bool open_ended = task.total == OPEN_ENDED;
        const int total = std::max(0, task.total);
        int completed = open_ended ? task.completed : std::min(task.completed, total);
        bool finished = !open_ended && completed >= total;
        // The long long factor keeps the product from overflowing int. 3 of 8 on a bar of 40 fills
        // 120 / 8 = 15 cells.
        int filled = open_ended  ? 0
                     : total > 0 ? static_cast<int>(1LL * completed * bar_width / total)
                                 : bar_width;
        // Rounded down, so a bar with work left never shows 100%: 199 of 200 gives 99.
        int percent = total > 0 ? static_cast<int>(100LL * completed / total) : 100;

        Line line;
        append(line, finished ? "✓" : spinner_frame(frame_), spinner_style);
        append(line, " ");
        Line label = truncate_line(labels[i], label_width);
        append(line, label);
        append(line, std::string(static_cast<std::size_t>(label_width - line_width(label)), ' '));
        append(line, " ");
        append(line, repeat("━", filled), finished ? done_style : running_style);
        append(line, repeat("─", bar_width - filled), rest_style);
        append(line, " ");
        if (count_width > 0) {
            std::string count = task.options.show_count
                                    ? std::to_string(completed) + "/" + std::to_string(total)
                                    : "";
            // An open-ended count is not capped and may outgrow its column, so the number of
            // blanks stops at 0 instead of going negative.
            append(line, std::string(static_cast<std::size_t>(std::max<int>(
                                         0, count_width - static_cast<int>(count.size()))),
                                     ' '));
            append(line, count, count_style);
            append(line, " ");
        }
        std::string percent_text = open_ended ? "" : std::to_string(percent) + "%";
        // With a known total, completed lies between 0 and that total, so the text has at most 4
        // characters and the unsigned subtraction cannot wrap.
        append(line, std::string(4 - percent_text.size(), ' '));
        append(line, percent_text, percent_style);
        if (!times[i].empty()) {
            append(line, " ");
            append(line, times[i], time_style);
        }
        result.push_back(std::move(line));
    }
    return result;
}

}  // namespace olb::term
