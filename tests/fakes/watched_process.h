#pragma once
// WatchedProcess: a child process (ChildProcess, started with posix_spawn)
// whose output, standard error joined to standard output, the test reads
// as it comes, to wait for a text before it goes on: a server that says
// where it listens, a menu that asks for the next answer.
//
// Throws what ChildProcess throws when the child cannot be started, and
// std::runtime_error when its input cannot be written.
#include <chrono>
#include <string>
#include <vector>

#include "fakes/process.h"

namespace olb::fakes {

class WatchedProcess {
  public:
    // `options` as for ChildProcess; the output is always one pipe.
    WatchedProcess(const std::string& program, const std::vector<std::string>& args,
                   SpawnOptions options = {});

    // Needs SpawnOptions::stdin_pipe.
    void write_stdin(const std::string& text) { process_.write_stdin(text); }
    void close_stdin() { process_.close_stdin(); }
    // Sends `signal` to the child.
    void signal(int signal) { process_.signal(signal); }

    // Reads until `text` has appeared `times` times in all the output so
    // far; false when the output ends or `limit` passes first.
    bool wait_for(const std::string& text, int times = 1,
                  std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Reads the output to its end and returns the exit status, or 128 + the
    // signal that ended the child. A child that keeps its output open for
    // longer than `limit` is killed.
    int wait(std::chrono::milliseconds limit = std::chrono::seconds(60));

    // Everything read so far.
    const std::string& output() const { return output_; }

  private:
    int count(const std::string& text) const;
    // Reads what comes within `timeout`; false at the end of the output.
    bool read_some(std::chrono::milliseconds timeout);

    ChildProcess process_;
    std::string output_;
};

}  // namespace olb::fakes
