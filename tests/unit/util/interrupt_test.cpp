// Ctrl+C travels past handlers that are meant for failures.
#include <gtest/gtest.h>

#include <stdexcept>

#include "util/interrupt.h"

namespace olb::util {
namespace {

class InterruptTest : public ::testing::Test {
  protected:
    void TearDown() override { clear_interrupt(); }
};

// What a caller that reports failures and goes on looks like.
bool failed_quietly(void (*work)()) {
    try {
        work();
    } catch (const std::exception&) {
        return true;
    }
    return false;
}

TEST_F(InterruptTest, PassesThroughAHandlerForFailures) {
    EXPECT_FALSE(failed_quietly([] { poll(); }));
    EXPECT_TRUE(failed_quietly([] { throw std::runtime_error("failure"); }));

    request_interrupt();
    EXPECT_THROW(failed_quietly([] { poll(); }), Interrupted);
    try {
        failed_quietly([] { throw Interrupted("Input closed"); });
        FAIL() << "the interrupt was swallowed";
    } catch (const Interrupted& interrupted) {
        EXPECT_STREQ(interrupted.what(), "Input closed");
    }
}

}  // namespace
}  // namespace olb::util
