#pragma once
// Status: a spinner with a message (markup) shown while a blocking call
// runs. It redraws from the wait hook (util::poll), so it animates during
// HTTP transfers; lines printed on the console meanwhile appear above it.
// On a plain console it prints nothing. Scoped: the destructor removes the
// spinner line and restores the previous wait hook. Never throws.
#include <chrono>
#include <string>

#include "term/console.h"
#include "util/interrupt.h"

namespace olb::term {

class Status : private LiveDisplay {
  public:
    Status(Console& console, std::string message);
    ~Status();
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;

    void update(std::string message);
    void refresh();  // redraws when a frame interval has passed

  private:
    void hide() override;
    void show() override;
    void draw();

    Console& console_;
    std::string message_;
    bool active_ = false;
    int frame_ = 0;
    std::chrono::steady_clock::time_point last_draw_{};
    util::WaitHook previous_hook_;
    LiveDisplay* previous_live_ = nullptr;
};

}  // namespace olb::term
