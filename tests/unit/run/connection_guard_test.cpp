// Closing a run's connections on the way out.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "run/connection_guard.h"

namespace olb::run {
namespace {

// Checks that leaving a ConnectionGuard's scope closes the backends registered with it, model
// before judge. The recording backend writes its name to a log shared by the test, and the order
// of names there is the evidence. The log is held by reference, so it has to be declared before
// the backends and outlive them.
class RecordingBackend : public backends::LLMBackend {
  public:
    RecordingBackend(std::string name, std::vector<std::string>& log, bool fail_close = false)
        : name_(std::move(name)), log_(log), fail_close_(fail_close) {}
    backends::CompletionResult complete(const std::vector<backends::ChatMessage>&,
                                        const std::string&) override {
        return {};
    }
    void close() override {
        // The name is logged before the throw, so a close that fails still counts as attempted.
        log_.push_back(name_);
        if (fail_close_) {
            throw std::runtime_error("close failed");
        }
    }

  private:
    std::string name_;
    std::vector<std::string>& log_;
    bool fail_close_;
};

TEST(ConnectionGuard, ClosesModelThenJudgeAlsoWhenAnErrorLeavesTheScope) {
    std::vector<std::string> closed;
    RecordingBackend model("model", closed, /*fail_close=*/true);
    RecordingBackend judge("judge", closed);
    platform::PlatformAPIClient platform("key", "http://127.0.0.1:9");
    try {
        // The guard lives inside the try block, so it is destroyed during unwinding, before the
        // handler runs. An exception escaping its destructor at that point would end the program,
        // so the model's failed close must be swallowed.
        ConnectionGuard guard(platform);
        guard.set_model_backend(&model);
        guard.set_judge_backend(&judge);
        throw std::invalid_argument("the run failed");
    } catch (const std::invalid_argument& error) {
        // The run's error comes through, not the failed close.
        EXPECT_STREQ(error.what(), "the run failed");
    }
    // The judge's entry shows that the model's failing close did not stop the one after it.
    EXPECT_EQ(closed, (std::vector<std::string>{"model", "judge"}));
}

TEST(ConnectionGuard, BackendsNotYetBuiltAreSkipped) {
    std::vector<std::string> closed;
    RecordingBackend model("model", closed);
    platform::PlatformAPIClient platform("key", "http://127.0.0.1:9");
    {
        // The inner block ends the guard's life before the log is compared. No judge is set, as
        // when a run stops between building the two.
        ConnectionGuard guard(platform);
        guard.set_model_backend(&model);
    }
    EXPECT_EQ(closed, (std::vector<std::string>{"model"}));
}

}  // namespace
}  // namespace olb::run
