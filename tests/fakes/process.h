#pragma once
// Runs a program as a child process for end-to-end tests: arguments,
// environment additions, scripted stdin; captures stdout, stderr and the
// exit status. Also a temporary home directory that removes itself.
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace olb::fakes {

struct ProcessResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;  // stdout
    std::string err;  // stderr
    bool timed_out = false;
};

struct ProcessOptions {
    std::map<std::string, std::string> env;  // added to (or replacing in) the current environment
    std::vector<std::string> unset_env;      // removed from the environment
    std::string input;                       // written to stdin, then stdin is closed
    std::optional<std::filesystem::path> cwd;
    std::chrono::milliseconds timeout{60000};
};

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options = {});

// A fresh directory under the system's temporary directory, removed on destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace olb::fakes
