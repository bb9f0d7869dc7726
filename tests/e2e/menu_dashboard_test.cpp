// The menu's dashboard entry, run as the built program: it serves the page
// until Ctrl+C and then returns to the menu with the port given back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>

#include "fakes/process.h"
#include "program.h"
#include "store/results_db.h"
#include "util/files.h"

namespace olb::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// The menu as a child process (posix_spawn, its environment prepared before
// the spawn): answers written to its input as the test goes, its output
// (stderr joined) read as it comes.
class MenuProcess {
  public:
    explicit MenuProcess(const std::map<std::string, std::string>& env)
        : process_(program(), {}, spawn_options(env)) {}

    void type(const std::string& text) { process_.write_stdin(text); }

    // Reads until `text` has appeared `times` times in all (or the process
    // ends, or 20 s pass).
    bool wait_for(const std::string& text, int times = 1) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (count(text) < times) {
            if (std::chrono::steady_clock::now() > deadline || !read_some(200)) {
                return count(text) >= times;
            }
        }
        return true;
    }

    void interrupt() { process_.signal(SIGINT); }

    // Closes the input and returns the exit status once the process has ended.
    int finish() {
        process_.close_stdin();
        while (read_some(20000)) {
        }
        return process_.wait();
    }

    const std::string& output() const { return output_; }

  private:
    static fakes::SpawnOptions spawn_options(const std::map<std::string, std::string>& env) {
        fakes::SpawnOptions options;
        options.env = env;
        options.stdin_pipe = true;
        options.merge_stderr = true;
        return options;
    }

    int count(const std::string& text) const {
        int found = 0;
        for (auto at = output_.find(text); at != std::string::npos;
             at = output_.find(text, at + text.size())) {
            ++found;
        }
        return found;
    }

    // False at the end of the output.
    bool read_some(int timeout_ms) {
        pollfd p{process_.stdout_fd(), POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0) {
            return true;
        }
        char buffer[4096];
        const ssize_t n = read(process_.stdout_fd(), buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        output_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    fakes::ChildProcess process_;
    std::string output_;
};

TEST(MenuDashboard, ServesUntilCtrlCAndReturnsToTheMenu) {
    fakes::TempDir home;
    fakes::TempDir bin;
    const fs::path db_path = home.path() / ".olb-runner" / "data" / "results.db";
    fs::create_directories(db_path.parent_path());
    store::ResultsDB(db_path).create_run("openai/gpt-4o", "openrouter", "1.0.0", "judge");

    // A stand-in browser opener that records the address it is given.
    const fs::path log = bin.path() / "opened.log";
    std::ofstream(bin.path() / "xdg-open")
        << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log.string() << "'\n";
    fs::permissions(bin.path() / "xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");

    MenuProcess menu({{"HOME", home.path().string()},
                      {"PATH", bin.path().string() + ":" + (path ? path : "/usr/bin:/bin")}});
    // Main menu entry 2; port 0 lets the system pick a free port.
    menu.type("2\n0\n");
    ASSERT_TRUE(menu.wait_for("Press Ctrl+C to stop the server\n")) << menu.output();
    std::smatch match;
    const std::string shown = menu.output();
    ASSERT_TRUE(std::regex_search(shown, match,
                                  std::regex("\nStarting server at http://localhost:(\\d+)\n")))
        << shown;
    const int port = std::stoi(match[1]);
    ASSERT_GT(port, 0);

    httplib::Client client("127.0.0.1", port);
    const auto page = client.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_THAT(page->body, HasSubstr("<html"));

    menu.interrupt();
    ASSERT_TRUE(menu.wait_for("Server stopped.\n\nPress Enter to continue: ")) << menu.output();
    // The port is free again once the screen waits for Enter.
    httplib::Client after("127.0.0.1", port);
    EXPECT_FALSE(after.Get("/"));

    // Back in the menu: it draws itself again and leaves normally.
    menu.type("\n");
    ASSERT_TRUE(menu.wait_for("✝ Main Menu", 2)) << menu.output();
    menu.type("0\n");
    EXPECT_EQ(menu.finish(), 0);
    EXPECT_THAT(menu.output(), HasSubstr("Thanks for using OLB Runner. God bless!"));
    EXPECT_THAT(menu.output(), Not(HasSubstr("Goodbye!")));

    // The opener ran detached: its line may come after the menu has ended.
    std::string opened;
    for (int i = 0; i < 500 && opened.empty(); ++i) {
        opened = util::read_file(log).value_or("");
        if (opened.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    EXPECT_EQ(opened, "http://localhost:" + std::to_string(port) + "\n");
}

}  // namespace
}  // namespace olb::e2e
