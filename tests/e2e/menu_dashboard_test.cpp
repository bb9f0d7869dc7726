// The menu's dashboard entry, run as the built program: it serves the page
// until Ctrl+C and then returns to the menu with the port given back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "fakes/process.h"
#include "fakes/watched_process.h"
#include "program.h"
#include "store/results_db.h"
#include "support/wait_until.h"
#include "util/files.h"

namespace olb::e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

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

    // The menu, answers written to its input as the test goes.
    fakes::SpawnOptions options;
    options.env = {{"HOME", home.path().string()},
                   {"PATH", bin.path().string() + ":" + (path ? path : "/usr/bin:/bin")}};
    options.stdin_pipe = true;
    fakes::WatchedProcess menu(program(), {}, options);
    // Main menu entry 2; port 0 lets the system pick a free port.
    menu.write_stdin("2\n0\n");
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

    menu.signal(SIGINT);
    ASSERT_TRUE(menu.wait_for("Server stopped.\n\nPress Enter to continue: ")) << menu.output();
    // The port is free again once the screen waits for Enter.
    httplib::Client after("127.0.0.1", port);
    EXPECT_FALSE(after.Get("/"));

    // Back in the menu: it draws itself again and leaves normally.
    menu.write_stdin("\n");
    ASSERT_TRUE(menu.wait_for("✝ Main Menu", 2)) << menu.output();
    menu.write_stdin("0\n");
    menu.close_stdin();
    EXPECT_EQ(menu.wait(), 0);
    EXPECT_THAT(menu.output(), HasSubstr("Thanks for using OLB Runner. God bless!"));
    EXPECT_THAT(menu.output(), Not(HasSubstr("Goodbye!")));

    // The opener ran detached: its line may come after the menu has ended.
    std::string opened;
    support::wait_until([&] {
        opened = util::read_file(log).value_or("");
        return !opened.empty();
    });
    EXPECT_EQ(opened, opened_url("http://localhost:" + std::to_string(port)) + "\n");
}

}  // namespace
}  // namespace olb::e2e
