#pragma once
// Status: a spinner with a message shown while a blocking call runs. It
// redraws from the wait hook (util::poll), so it animates during HTTP
// transfers. On a plain console it prints nothing. Scoped: the destructor
// removes the spinner line.
#include <chrono>
#include <string>

#include "term/console.h"
#include "util/interrupt.h"

namespace olb::term {

class Status {
public:
    Status(Console& console, std::string message);
    ~Status();
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;

    void update(std::string message);
    void refresh();  // redraws when a frame interval has passed

private:
    Console& console_;
    std::string message_;
    int frame_ = 0;
    std::chrono::steady_clock::time_point last_draw_{};
    util::WaitHook previous_hook_;
};

}  // namespace olb::term
