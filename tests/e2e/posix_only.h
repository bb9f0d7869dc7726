#pragma once
// The end-to-end tests that cannot run against a Windows program under
// Wine, each with its reason and, where there is one, the test that checks
// the same on Windows. Such a test starts with POSIX_ONLY_TEST(), which
// skips it, with its reason, when the program under test is a Windows
// program (windows_program()); everywhere else it runs as before.
// posix_only_test.cpp holds each entry to a test that exists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program.h"

namespace olb::e2e {

struct PosixOnlyTest {
    const char* test;    // "Suite.Name", or "Suite.*" for a whole suite
    const char* reason;  // why it cannot run against a Windows program
    // The test that checks the same behaviour on Windows; nullptr for none.
    const char* windows_counterpart = nullptr;
};

inline const std::vector<PosixOnlyTest>& posix_only_tests() {
    static const std::vector<PosixOnlyTest> tests = {
        {"ResultCommands.AnExportThatCannotBeWrittenEndsWithOneRedLine",
         "writes to /dev/full and under a file size limit (ulimit -f), which Windows has "
         "neither of"},
        {"ResultCommands.StandardOutputThatCannotBeWrittenEndsWithStatusOne",
         "standard output on /dev/full and SIGPIPE, which Windows has neither of"},
        {"RunProcess.StandardOutputThatCannotBeWrittenStopsBeforeAnyRequest",
         "standard output on /dev/full and SIGPIPE, which Windows has neither of"},
        {"ResultCommands.CtrlCStopsAnExportOrAReportBeingWritten",
         "holds the writer back with a FIFO, which a Windows program cannot open as a file"},
        {"RunProcess.FullDiskEndsTheRunAndKeepsTheAnswersStoredSoFar",
         "fills the disk with a file size limit (ulimit -f, SIGXFSZ), which Windows does "
         "not have"},
        // Wine's console, not Windows: in a terminal Wine 8 draws the
        // screen from its own buffer, shows a character beyond U+FFFF (the
        // menu's emoji) as two U+FFFD whichever way it is written, and now
        // and then takes the Enter key typed right after a prompt as
        // Ctrl+J (seen once in four runs of the suite). The menu's own
        // logic runs under Wine in the tests that pipe its input.
        {"MenuTerminal.*",
         "drives the menu in a terminal, which under Wine is Wine's console: it cannot show "
         "the menu's emoji and at times reads Enter as Ctrl+J"},
        {"Colour/ProgressInATerminal.*",
         "counts the progress display's redraws in the terminal, which Wine's console redraws "
         "from its own buffer"},
        {"RunTruth.ProgressFollowsTheTerminalWhenItNarrows",
         "narrows the terminal under the progress display, which Wine's console redraws from "
         "its own buffer"},
        {"StandaloneUpdate.*",
         "installs a Linux release (linux-x64, mode 0711) over a copy of the standalone "
         "executable, in a network namespace whose TLS trust is a bind-mounted OpenSSL "
         "bundle",
         "WindowsUpdate.TheNextStartRemovesTheExecutableAnUpdateSetAside"},
    };
    return tests;
}

// The reason the running test cannot run against a Windows program, or
// nullptr when it can (or the program under test is no Windows program).
inline const char* posix_only_reason() {
    if (!windows_program()) {
        return nullptr;
    }
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (info == nullptr) {
        return nullptr;
    }
    const std::string suite = info->test_suite_name();
    const std::string name = suite + "." + info->name();
    for (const PosixOnlyTest& entry : posix_only_tests()) {
        if (entry.test == name || entry.test == suite + ".*") {
            return entry.reason;
        }
    }
    return nullptr;
}

}  // namespace olb::e2e

// The first line of a test (or of its fixture's SetUp) that posix_only_tests
// lists.
#define POSIX_ONLY_TEST()                                               \
    if (const char* posix_only_why = ::olb::e2e::posix_only_reason()) { \
        GTEST_SKIP() << "POSIX only: " << posix_only_why;               \
    }                                                                   \
    static_assert(true)
