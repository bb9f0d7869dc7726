#pragma once
// Progress: several labelled bars, each with a spinner, its label, a bar,
// "completed/total" and a percentage; a timed bar adds the time since it
// was added and an estimate of the time left. Bars stay on screen when
// finished; lines printed through `print` (or any print on the console)
// appear above the bars. Redraws from the wait hook (util::poll) while calls
// are waited for, at most about ten times a second, at the console's width
// of the moment; the cursor is hidden while bars are shown and shown again
// when the display stops (also when it is destroyed by an error or Ctrl+C).
// On a plain console it draws no bars: `print` writes plain lines and
// nothing else is shown. A bar with a total of 0 counts as finished; one
// with the total OPEN_ENDED (its end is not known yet) shows an empty bar
// and no percentage until it gets a total. An unknown task index is
// ignored. Never throws.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "term/console.h"
#include "term/styled_text.h"
#include "util/interrupt.h"

namespace olb::term {

class Progress : private LiveDisplay {
  public:
    explicit Progress(Console& console);
    ~Progress();  // leaves the final bars on screen
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    static constexpr int OPEN_ENDED = -1;

    struct TaskOptions {
        int completed = 0;   // already done when the bar is added; not counted in the estimate
        bool timed = false;  // shows elapsed time and the estimated time left
        bool last = false;   // drawn below every other bar
        // Without it the bar has no "completed/total" column (for totals
        // that mean nothing to the reader).
        bool show_count = true;
    };

    // Adds a bar and returns its index.
    int add_task(std::string label, int total, bool show_count = true);
    int add_task(std::string label, int total, const TaskOptions& options);
    // A new total (or OPEN_ENDED).
    void set_total(int task, int total);
    void advance(int task, int amount = 1);
    void set_completed(int task, int completed);
    void set_label(int task, std::string label);
    // Prints a line (markup) above the bars.
    void print(std::string_view markup);
    void refresh(bool force = false);
    // Draws the final state and stops redrawing; idempotent.
    void stop();

    // The bars as text for this console (for tests): one line per task,
    // each ending with "\n", no cursor movement.
    std::string render_bars() const;

  private:
    struct Task {
        std::string label;
        int total = 0;  // or OPEN_ENDED
        int completed = 0;
        TaskOptions options;
        std::chrono::steady_clock::time_point added{};
    };

    void hide() override;
    void show() override;
    void erase_bars();
    void draw_bars();
    std::string erase_sequence() const;
    std::string draw_sequence();
    std::string time_text(const Task& task) const;
    std::vector<Line> bar_lines() const;
    Task* find(int task);

    Console& console_;
    std::vector<Task> tasks_;
    int frame_ = 0;
    std::vector<int> drawn_widths_;  // cells of each bar line on screen
    bool active_ = false;
    bool cursor_hidden_ = false;
    std::chrono::steady_clock::time_point last_draw_{};
    util::WaitHook previous_hook_;
    LiveDisplay* previous_live_ = nullptr;
};

}  // namespace olb::term
