#pragma once
// The executables the end-to-end tests run: those of this build tree, or the
// ones the environment names in OLB_TEST_PROGRAM and
// OLB_TEST_STANDALONE_PROGRAM. The ThreadSanitizer pass uses the second way
// to run these tests against its instrumented program without building the
// tests a second time, `make test-windows` to run them against the Windows
// executable under Wine (through a launcher, with OLB_TEST_WINDOWS=1).
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace olb::e2e {

inline std::string program_from(const char* variable, const char* built) {
    const char* named = std::getenv(variable);
    return named != nullptr && *named != '\0' ? std::string(named) : std::string(built);
}

// The development executable.
inline const std::string& program() {
    static const std::string path = program_from("OLB_TEST_PROGRAM", OLB_BINARY);
    return path;
}

// The sqlite3 shell, for tests that look into or lock a database; a test
// that needs it skips itself when it is missing.
constexpr const char* SQLITE3 = "/usr/bin/sqlite3";

// The standalone executable, which can update itself.
inline const std::string& standalone_program() {
    static const std::string path =
        program_from("OLB_TEST_STANDALONE_PROGRAM", OLB_STANDALONE_BINARY);
    return path;
}

// Whether the program under test is a Windows program run under Wine
// (OLB_TEST_WINDOWS=1). Wine shows it the Linux file system as drive Z:, and
// its APPDATA is the test's HOME, so it keeps its files where a Linux
// program would; it names them in its own form (shown_path).
inline bool windows_program() {
    static const bool windows = [] {
        const char* flag = std::getenv("OLB_TEST_WINDOWS");
        return flag != nullptr && std::string(flag) == "1";
    }();
    return windows;
}

// An absolute path as the program under test prints it: as it is, or for
// a Windows program on drive Z: with backslashes ("/tmp/h/a.db" is
// "Z:\tmp\h\a.db"). A relative path is printed as it was given.
inline std::string shown_path(const std::filesystem::path& path) {
    std::string text = path.string();
    if (windows_program() && path.is_absolute()) {
        std::replace(text.begin(), text.end(), '/', '\\');
        text = "Z:" + text;
    }
    return text;
}

// A web address as the desktop's opener receives it from the program under
// test. A Windows program opens it through Wine, which writes an address
// without a path with its root path "/" ("http://localhost:8080?run=7" is
// "http://localhost:8080/?run=7"): the same page.
inline std::string opened_url(const std::string& url) {
    const auto authority = url.find("://");
    if (!windows_program() || authority == std::string::npos) {
        return url;
    }
    const auto path = url.find_first_of("/?#", authority + 3);
    if (path == std::string::npos) {
        return url + "/";
    }
    return url[path] == '/' ? url : url.substr(0, path) + "/" + url.substr(path);
}

// A pattern (for ContainsRegex) of the process id the program under test
// prints for the child `pid` this test started. Wine gives a Windows
// program an id of its own, unrelated to the Linux one: any number there.
inline std::string shown_pid_pattern(pid_t pid) {
    return windows_program() ? std::string("[0-9]+") : std::to_string(pid);
}

}  // namespace olb::e2e
