#pragma once
// Child processes for end-to-end tests, started with posix_spawn: everything
// the child needs (arguments, environment, redirections) is prepared before
// the spawn, so nothing runs between fork and exec while the fake servers'
// threads run in this process.
//
// ChildProcess: a running child with its streams as pipes or a file, that
// can be written to, signalled and waited for. run_process: a child run to
// its end with scripted stdin, capturing stdout, stderr and the exit status.
// Also a temporary home directory that removes itself.
//
// Throws std::runtime_error when a pipe or the spawn fails, and
// std::invalid_argument for a file size limit that is not a whole number of
// 512-byte blocks.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace olb::fakes {

struct SpawnOptions {
    std::map<std::string, std::string> env;  // added to (or replacing in) the current environment
    std::vector<std::string> unset_env;      // removed from the environment
    std::optional<std::filesystem::path> cwd;
    bool stdin_pipe = false;  // a pipe the test writes to; else /dev/null
    // stdout and stderr into this file (created or truncated); else pipes.
    std::optional<std::filesystem::path> output_file;
    bool merge_stderr = false;  // with pipes: stderr goes into the stdout pipe
    // Writes past this many bytes fail with EFBIG instead of killing the child.
    std::optional<std::uint64_t> file_size_limit;
    bool own_process_group = false;  // the child leads a new process group
};

class ChildProcess {
  public:
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const SpawnOptions& options = {});
    // Kills a child still running (SIGKILL) and waits for it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The read ends of the output pipes; -1 when there is none (or it was closed).
    int stdout_fd() const { return out_; }
    int stderr_fd() const { return err_; }
    int stdin_fd() const { return in_; }
    void write_stdin(const std::string& text);
    void close_stdin();
    void close_stdout();
    void close_stderr();
    // Sends `signal` to the child (to its process group when it leads one).
    void signal(int signal);
    // The exit status, or 128 + the signal that ended it.
    int wait();

  private:
    pid_t pid_ = -1;
    bool group_ = false;
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::optional<int> status_;
};

struct ProcessResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;  // stdout
    std::string err;  // stderr
    bool timed_out = false;
};

// The lines of a program's output, without their line breaks (a last line
// without one counts too).
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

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
