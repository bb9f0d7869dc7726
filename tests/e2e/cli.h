/*
 * Lets a test lay out files in a throwaway home and then start the program with that home as its
 * working directory too. Runs on one object share the home, so files left by one are there for the
 * next; a new object starts afresh.
 */
#pragma once
// Runs the built olb-runner with HOME in a temporary directory.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fakes/process.h"
#include "program.h"

namespace olb::e2e {

class Cli {
  public:
    // `env` is added to the environment.
    fakes::ProcessResult run(const std::vector<std::string>& args, const std::string& input = "",
                             const std::map<std::string, std::string>& env = {}) {
        fakes::ProcessOptions options;
        options.env = env;
        // Set after the caller's variables are copied, so `env` cannot move the home.
        options.env["HOME"] = home_.path().string();
        options.unset_env = {"NO_COLOR", "COLUMNS"};
        options.input = input;
        options.cwd = home_.path();
        return fakes::run_process(program(), args, options);
    }

    const std::filesystem::path& home() const { return home_.path(); }
    std::filesystem::path config_dir() const { return home_.path() / ".olb-runner"; }

    void write_config(const std::string& json) {
        std::filesystem::create_directories(config_dir());
        std::ofstream(config_dir() / "config.json") << json;
    }

  private:
    fakes::TempDir home_;
};

}  // namespace olb::e2e
