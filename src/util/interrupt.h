#pragma once
// The one interrupt mechanism: Ctrl+C sets a flag (os/interrupt.h), and every wait
// calls `poll()`, which runs the wait hook (spinners redraw from it) and
// throws `Interrupted` once the flag is set.
//
// The wait hook belongs to the thread that set it (the thread that draws),
// so waits on other threads do not redraw. A thread may also watch a stop
// flag of its own (`StopScope`): its waits then throw `Interrupted` once
// that flag is set too, which is how a worker of a run is called off.
#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace olb::util {

// Raised by a wait that saw Ctrl+C, or by a prompt whose input was closed.
// Deliberately not a std::exception: a `catch (const std::exception&)` that
// handles failures lets it through, and only the places that end or resume
// on an interrupt (the command frame, the menu, the run dialogue, the viewer)
// catch it by name.
class Interrupted {
  public:
    Interrupted() = default;
    explicit Interrupted(std::string what) : what_(std::move(what)) {}
    const char* what() const noexcept { return what_.c_str(); }

  private:
    std::string what_ = "Interrupted";
};

// Lets Ctrl+C set the flag (on POSIX, blocking reads and writes wake up).
void install_interrupt_handler();
// True once Ctrl+C was pressed and not yet cleared.
bool interrupt_requested();
// Sets or clears the flag (tests, and front ends that handle an interrupt and go on).
void request_interrupt();
void clear_interrupt();
// Throws Interrupted when the flag (or this thread's stop flag) is set.
void throw_if_interrupted();

// Runs the wait hook, then throws Interrupted when the flag is set.
// Called by every wait: HTTP transfers, prompt reads, the viewer's loop.
void poll();

// Sets the function `poll()` calls on each wait of this thread (a spinner
// or progress redraw). Returns the previous hook so a scoped user can
// restore it.
using WaitHook = std::function<void()>;
WaitHook set_wait_hook(WaitHook hook);

// While alive, the waits of the constructing thread also throw Interrupted
// once `stop` is set. Scopes nest; the flag must outlive the scope.
class StopScope {
  public:
    explicit StopScope(const std::atomic<bool>& stop);
    ~StopScope();
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;

  private:
    const std::atomic<bool>* previous_;
};

}  // namespace olb::util
