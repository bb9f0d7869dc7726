#pragma once
// Progress: several labelled bars, each with a spinner, its label, a bar,
// "completed/total" and a percentage. Bars stay on screen when finished;
// lines printed through `print` (or any print on the console) appear above
// the bars. Redraws from the wait hook (util::poll) while calls are waited
// for, at most about ten times a second. On a plain console it draws no
// bars: `print` writes plain lines and nothing else is shown. A bar with a
// total of 0 counts as finished; one with the total OPEN_ENDED (its end is
// not known yet) shows an empty bar and no percentage until it gets a
// total. An unknown task index is ignored.
// Never throws.
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "term/console.h"
#include "util/interrupt.h"

namespace olb::term {

class Progress : private LiveDisplay {
  public:
    explicit Progress(Console& console);
    ~Progress();  // leaves the final bars on screen
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    static constexpr int OPEN_ENDED = -1;

    // Adds a bar and returns its index. Without `show_count` the bar has no
    // "completed/total" column (for totals that mean nothing to the reader).
    int add_task(std::string label, int total, bool show_count = true);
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
        bool show_count = true;
    };

    void hide() override;
    void show() override;
    void erase_bars();
    void draw_bars();
    std::string erase_sequence() const;
    Task* find(int task);

    Console& console_;
    std::vector<Task> tasks_;
    int frame_ = 0;
    int drawn_lines_ = 0;
    bool active_ = false;
    std::chrono::steady_clock::time_point last_draw_{};
    util::WaitHook previous_hook_;
    LiveDisplay* previous_live_ = nullptr;
};

}  // namespace olb::term
