#pragma once
// A test of the configuration file: HOME in a fresh directory, the path of
// its config.json, and writing that file as the test gives it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temporary_home.h"

namespace olb::config {

class ConfigFileTest : public ::testing::Test {
  protected:
    std::filesystem::path config_file() const {
        return home_.path() / ".olb-runner" / "config.json";
    }
    void write_config(const std::string& text) {
        std::filesystem::create_directories(config_file().parent_path());
        std::ofstream(config_file()) << text;
    }

    support::TemporaryHome home_;
};

}  // namespace olb::config
