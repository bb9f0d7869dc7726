#pragma once
// A real terminal for end-to-end tests: the program runs in a tmux pane of a
// private tmux server (its own socket, removed with the session), keys are
// typed into it and the screen is read back. Waits poll the screen for an
// expected text until a generous deadline; nothing waits for a fixed time.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fakes/process.h"
#include "support/wait_until.h"

namespace olb::e2e {

class Terminal {
  public:
    // Starts `program` with `args` in `cwd` with `env` added, in a pane of
    // `width` x `height` cells.
    Terminal(const std::string& program, const std::filesystem::path& cwd,
             const std::map<std::string, std::string>& env, int width = 100, int height = 50,
             const std::vector<std::string>& args = {})
        : socket_(dir_.path() / "tmux.sock") {
        const auto conf = dir_.path() / "tmux.conf";
        std::ofstream(conf) << "set -g history-limit 20000\n"
                               "set -g default-terminal xterm-256color\n";
        std::string line = "cd " + quote(cwd.string()) + " && env -u NO_COLOR -u COLUMNS";
        for (const auto& [name, value] : env) {
            line += " " + quote(name + "=" + value);
        }
        // A shell stays behind the program and keeps the terminal open, so
        // the last lines the program writes are never lost when it ends; it
        // then shows the exit status. It survives Ctrl+C (a caught signal is
        // reset to its default in the program it starts).
        std::string command = quote(program);
        for (const std::string& arg : args) {
            command += " " + quote(arg);
        }
        line =
            "trap true INT; " + line + " " + command + "; echo \"[exited $?]\"; exec sleep 100000";
        tmux({"-f", conf.string(), "new-session", "-d", "-s", "t", "-x", std::to_string(width),
              "-y", std::to_string(height), line});
    }

    ~Terminal() { tmux({"kill-server"}); }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Types `text` literally, then Enter.
    void type_line(const std::string& text) {
        if (!text.empty()) {
            tmux({"send-keys", "-t", "t", "-l", text});
        }
        press("Enter");
    }
    // Presses a named key: "Enter", "C-c".
    void press(const std::string& key) { tmux({"send-keys", "-t", "t", key}); }

    // The visible screen.
    std::string screen() { return tmux({"capture-pane", "-p", "-t", "t"}).out; }
    // The whole pane, scroll-back included.
    std::string history() { return tmux({"capture-pane", "-p", "-S", "-", "-t", "t"}).out; }

    // Waits until the screen shows `text`; false when the deadline passed.
    bool wait_for(const std::string& text,
                  std::chrono::seconds deadline = std::chrono::seconds(60)) {
        return support::wait_until([&] { return screen().find(text) != std::string::npos; },
                                   deadline, SCREEN_POLL);
    }

    // Waits until the screen no longer shows `text`; false when the deadline passed.
    bool wait_for_absence(const std::string& text,
                          std::chrono::seconds deadline = std::chrono::seconds(60)) {
        return support::wait_until([&] { return screen().find(text) == std::string::npos; },
                                   deadline, SCREEN_POLL);
    }

    // Waits for the program to end and returns its exit status (-1 when it
    // is still running at the deadline).
    int wait_for_exit(std::chrono::seconds deadline = std::chrono::seconds(60)) {
        if (!wait_for("[exited ", deadline)) {
            return -1;
        }
        const std::string shown = screen();
        return std::atoi(shown.c_str() + shown.find("[exited ") + 8);
    }

    // Resizes the window (and its pane) to `width` x `height` cells.
    void resize(int width, int height) {
        tmux({"resize-window", "-t", "t", "-x", std::to_string(width), "-y",
              std::to_string(height)});
    }

    // Whether the pane shows its cursor.
    bool cursor_visible() {
        return tmux({"display-message", "-p", "-t", "t", "#{cursor_flag}"}).out.rfind("1", 0) == 0;
    }

    // The pane's terminal device, to read its modes with `stty -F`.
    std::string pane_tty() {
        auto out = tmux({"display-message", "-p", "-t", "t", "#{pane_tty}"}).out;
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
            out.pop_back();
        }
        return out;
    }

  private:
    // Each look at the screen starts a tmux client: look less often than
    // the default.
    static constexpr std::chrono::milliseconds SCREEN_POLL{50};

    static std::string quote(const std::string& text) {
        std::string quoted = "'";
        for (char c : text) {
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        return quoted + "'";
    }

    fakes::ProcessResult tmux(std::vector<std::string> args) {
        args.insert(args.begin(), {"-S", socket_.string()});
        fakes::ProcessOptions options;
        options.timeout = std::chrono::milliseconds(30000);
        return fakes::run_process("/usr/bin/tmux", args, options);
    }

    fakes::TempDir dir_;
    std::filesystem::path socket_;
};

}  // namespace olb::e2e
