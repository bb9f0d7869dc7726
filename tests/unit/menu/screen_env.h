#pragma once
// A test environment for menu screens: HOME in a temporary directory (also
// the working directory, where dialogues write their default files), a
// plain console recording what the screens print, and a prompt that reads
// scripted answers, one per line.
#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "config/config.h"
#include "menu/frame.h"
#include "support/temporary_home.h"
#include "term/console.h"
#include "term/prompt.h"
#include "util/interrupt.h"

namespace olb::menu::testing {

class ScreenEnv : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(home_.path());
        util::clear_interrupt();
    }

    void TearDown() override {
        util::clear_interrupt();
        std::filesystem::current_path(saved_cwd_);
    }

    // The answers the next screen reads, one per line.
    void answers(const std::string& lines) {
        input_.clear();
        input_.str(lines);
        output_.str("");
    }
    std::string printed() const { return output_.str(); }

    const std::filesystem::path& home() const { return home_.path(); }

    support::TemporaryHome home_;
    std::filesystem::path saved_cwd_;
    std::istringstream input_;
    std::ostringstream output_;
    term::Console console_{output_, false, 160};
    term::Prompt prompt_{console_, input_};
    Io io_{console_, prompt_};
};

}  // namespace olb::menu::testing
