#pragma once
// The executables the end-to-end tests run: those of this build tree, or the
// ones the environment names in OLB_TEST_PROGRAM and
// OLB_TEST_STANDALONE_PROGRAM. The ThreadSanitizer pass uses the second way
// to run these tests against its instrumented program without building the
// tests a second time.
#include <cstdlib>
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

}  // namespace olb::e2e
