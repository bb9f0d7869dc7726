#pragma once
// A test environment for menu screens: HOME in a temporary directory (also
// the working directory, where dialogues write their default files), a
// plain console recording what the screens print, and a prompt that reads
// scripted answers, one per line.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "config/config.h"
#include "fakes/process.h"
#include "menu/frame.h"
#include "term/console.h"
#include "term/prompt.h"
#include "util/interrupt.h"

namespace olb::menu::testing {

class ScreenEnv : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char* home = std::getenv("HOME")) {
            saved_home_ = home;
        }
        setenv("HOME", home_.path().c_str(), 1);
        saved_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(home_.path());
        util::clear_interrupt();
    }

    void TearDown() override {
        util::clear_interrupt();
        std::filesystem::current_path(saved_cwd_);
        if (saved_home_) {
            setenv("HOME", saved_home_->c_str(), 1);
        }
    }

    // The answers the next screen reads, one per line.
    void answers(const std::string& lines) {
        input_.clear();
        input_.str(lines);
        output_.str("");
    }
    std::string printed() const { return output_.str(); }

    const std::filesystem::path& home() const { return home_.path(); }

    fakes::TempDir home_;
    std::optional<std::string> saved_home_;
    std::filesystem::path saved_cwd_;
    std::istringstream input_;
    std::ostringstream output_;
    term::Console console_{output_, false, 160};
    term::Prompt prompt_{console_, input_};
    Io io_{console_, prompt_};
};

}  // namespace olb::menu::testing
