// The operating-system layer, run on both sides: on Linux in the unit tree,
// on Windows (under Wine) as os_unit_tests.exe of the Windows tree. Only
// this library's own calls and the standard library are used here, so the
// same cases hold each side to the same behaviour.
#include <atomic>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "os/console.h"
#include "os/environment.h"
#include "os/file.h"
#include "os/file_lock.h"
#include "os/process.h"
#include "os/sha256.h"

namespace olb::os {
namespace {

namespace fs = std::filesystem;

// A fresh directory of the test's own, removed afterwards.
class OsTest : public ::testing::Test {
  protected:
    // The random number keeps test processes that run side by side out of one another's directory.
    void SetUp() override {
        std::random_device random;
        dir_ = fs::temp_directory_path() / ("olb-os-test-" + std::to_string(random()));
        fs::create_directories(dir_);
    }
    // The error_code overload does not throw, so a directory that cannot be removed does not fail
    // a test that passed.
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // ASSERT returns from this helper only: the calling test goes on after a failed write, with
    // the failure recorded. The file is closed by hand because close() can report an error too,
    // which a destructor could not pass on.
    static void write(const fs::path& path, const std::string& content) {
        std::error_code error;
        File file = File::open_for_writing(path, 0644, false, error);
        ASSERT_TRUE(file.is_open()) << path.string() << ": " << error.message();
        const std::optional<std::size_t> written =
            file.write(content.data(), content.size(), error);
        ASSERT_EQ(written, content.size()) << error.message();
        ASSERT_FALSE(file.close());
    }

    // Reads on from the file's current position through the handle given, so a test can see what
    // an already open file holds after its path was replaced.
    static std::string read(File& file) {
        std::string content;
        char buffer[4096];
        std::error_code error;
        while (true) {
            const std::optional<std::size_t> n = file.read(buffer, sizeof buffer, error);
            EXPECT_TRUE(n.has_value()) << error.message();
            // Zero bytes mean the end of the file. A failed read has been recorded by the line
            // above and also ends the loop, with what was read so far as the result.
            if (!n || *n == 0) {
                return content;
            }
            content.append(buffer, *n);
        }
    }

    static std::string read(const fs::path& path) {
        std::error_code error;
        File file = File::open_for_reading(path, error);
        EXPECT_TRUE(file.is_open()) << path.string() << ": " << error.message();
        return file.is_open() ? read(file) : std::string();
    }

    fs::path dir_;
};

TEST_F(OsTest, ReplacingAFileThatIsOpenLeavesTheOldOrTheNewWhole) {
    const fs::path target = dir_ / "results.json";
    const fs::path next = dir_ / "results.json.tmp";
    write(target, "old");
    write(next, "new");
    std::error_code error;
    File reader = File::open_for_reading(target, error);
    ASSERT_TRUE(reader.is_open()) << error.message();

    // A true error_code means the replacement was refused. Both outcomes are accepted, but neither
    // may leave a mixture: refused keeps both files as they were, done gives the path the new
    // content.
    if (const std::error_code refused = replace_file(next, target)) {
        // Only where the system keeps an open file in place (Windows
        // without POSIX renames, as Wine is): the target stays whole.
        EXPECT_FALSE(has_permission_bits()) << refused.message();
        EXPECT_EQ(read(target), "old");
        EXPECT_EQ(read(next), "new");
        return;
    }
    // The reader was opened before the replacement and still sees the old file, while opening the
    // path again gives the new one.
    EXPECT_EQ(read(reader), "old");
    EXPECT_EQ(read(target), "new");
    EXPECT_FALSE(fs::exists(next));
}

TEST_F(OsTest, RenamingWithoutReplacingRefusesATakenName) {
    const fs::path from = dir_ / "config.json";
    const fs::path taken = dir_ / "config.json.unreadable";
    write(from, "mine");
    write(taken, "kept");

    // Comparing with std::errc goes by the portable condition, so one line covers the different
    // native codes of the two systems.
    EXPECT_EQ(rename_no_replace(from, taken), std::errc::file_exists);
    EXPECT_EQ(read(taken), "kept");
    EXPECT_EQ(read(from), "mine");

    const fs::path free = dir_ / "config.json.unreadable-2";
    EXPECT_FALSE(rename_no_replace(from, free));
    EXPECT_EQ(read(free), "mine");
    EXPECT_FALSE(fs::exists(from));
}

TEST_F(OsTest, CreatingANewFileNeverOpensAnExistingOne) {
    const fs::path path = dir_ / "temporary";
    write(path, "someone else's");
    std::error_code error;
    // The content is read again below because a refused call must not have emptied the file
    // either.
    const File file = File::create_new(path, 0600, error);
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(error, std::errc::file_exists);
    EXPECT_EQ(read(path), "someone else's");
}

TEST_F(OsTest, FileStatusTellsWhatIsAtAPath) {
    write(dir_ / "file", "x");
    // A missing path is an ordinary answer, not an error: kind is Missing and error stays unset,
    // even when the parent directory is missing too.
    const struct {
        fs::path path;
        FileKind kind;
    } cases[] = {
        {dir_ / "file", FileKind::Regular},
        {dir_, FileKind::Directory},
        {dir_ / "missing", FileKind::Missing},
        {dir_ / "missing" / "below", FileKind::Missing},
    };
    for (const auto& c : cases) {
        const FileStatus status = file_status(c.path);
        EXPECT_EQ(status.kind, c.kind) << c.path.string();
        EXPECT_FALSE(status.error) << c.path.string() << ": " << status.error.message();
    }
}

TEST_F(OsTest, AFileKeepsItsIdentityUntilReplaced) {
    const fs::path path = dir_ / "results.db";
    write(path, "one");
    const std::optional<FileIdentity> first = file_identity(path);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(file_identity(path), first);
    // other.db is made while results.db still exists, so the two cannot share an identity, even on
    // a file system that hands a deleted file's number to the next one.
    write(dir_ / "other.db", "two");
    EXPECT_NE(file_identity(dir_ / "other.db"), first);
    ASSERT_FALSE(replace_file(dir_ / "other.db", path));
    EXPECT_NE(file_identity(path), first);
    EXPECT_EQ(file_identity(dir_ / "missing.db"), std::nullopt);
}

TEST_F(OsTest, PathsWithNonAsciiNamesRoundTripAsUtf8) {
    for (const std::string name :
         {"Grüße.json", "日本語の結果.db", "emoji-🙂.html", "mixed Ω space.txt"}) {
        const fs::path path = dir_ / path_from_utf8(name);
        write(path, name);
        EXPECT_EQ(path.filename().string(), name);
        EXPECT_EQ(read(path), name);
        EXPECT_EQ(file_status(path).kind, FileKind::Regular) << name;
        // The listing gives the name as the system stored it, which shows more than opening the
        // file by the same path it was written with.
        bool listed = false;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            listed = listed || entry.path().filename().string() == name;
        }
        EXPECT_TRUE(listed) << name;
    }
}

TEST_F(OsTest, ALockIsHeldOnceAndReadersSeeIt) {
    const fs::path path = dir_ / "results.db.run-1.lock";
    EXPECT_FALSE(is_locked(path)) << "no file, no holder";

    ProcessId holder = -1;
    std::optional<FileLock> lock = FileLock::try_lock(path, holder);
    ASSERT_TRUE(lock.has_value());
    EXPECT_TRUE(is_locked(path));

    // Starts at 0, which cannot be this process's number, so the check below passes only if
    // try_lock filled it in.
    ProcessId second_holder = 0;
    // This second try comes from the same process, so the lock has to hold between two takers in
    // one program, not just between programs.
    EXPECT_FALSE(FileLock::try_lock(path, second_holder).has_value());
    EXPECT_EQ(second_holder, process_id()) << "the second taker names the holder";
    EXPECT_TRUE(is_locked(path)) << "a refused taker leaves the lock as it was";

    // Destroying the FileLock is what releases the lock.
    lock.reset();
    EXPECT_FALSE(is_locked(path));
    std::optional<FileLock> again = FileLock::try_lock(path, holder);
    EXPECT_TRUE(again.has_value()) << "a released lock is taken again at once";
}

TEST_F(OsTest, ALockFileLeftBehindHoldsNoLock) {
    const fs::path path = dir_ / "results.db.run-7.lock";
    // The file exists and has text in it, yet nobody holds it: a lock lasts as long as its holder,
    // not as long as its file.
    write(path, "              99999\n");
    EXPECT_FALSE(is_locked(path));
    ProcessId holder = 0;
    EXPECT_TRUE(FileLock::try_lock(path, holder).has_value());
}

TEST_F(OsTest, ReplacingAnExecutableKeepsTheOldOneAsideOnlyWhereItMustAndPutsItBackOnFailure) {
    const fs::path executable = dir_ / "olb-runner.exe";
    const fs::path previous = dir_ / "olb-runner.old";
    const fs::path replacement = dir_ / "olb-runner.exe.new-1";
    write(executable, "old program");
    write(previous, "the one before");
    write(replacement, "new program");

    ASSERT_FALSE(replace_executable(replacement, executable, previous));
    EXPECT_EQ(read(executable), "new program");
    EXPECT_FALSE(fs::exists(replacement));
    // has_permission_bits() tells the two systems apart here. Without the step aside, previous
    // keeps what it held before the call; with it, the replaced program overwrites that.
    if (has_permission_bits()) {
        EXPECT_EQ(read(previous), "the one before") << "POSIX replaces in one step";
    } else {
        EXPECT_EQ(read(previous), "old program") << "Windows keeps the running one aside";
    }

    // A replacement that is not there: the executable stays as it was.
    std::error_code ignored;
    // previous has to go first, or the last check could not tell a program left aside by the
    // failed call from the one of the successful call.
    fs::remove(previous, ignored);
    EXPECT_TRUE(replace_executable(dir_ / "missing.new", executable, previous));
    EXPECT_EQ(read(executable), "new program");
    EXPECT_FALSE(fs::exists(previous)) << "put back, not left aside";
}

TEST(OsProcess, KnowsItselfAndNoOneElse) {
    EXPECT_GT(process_id(), 0);
    EXPECT_TRUE(process_exists(process_id()));
    // kill() on POSIX reads 0 and negative numbers as process groups, so passing them on could
    // wrongly find something running.
    EXPECT_FALSE(process_exists(0));
    EXPECT_FALSE(process_exists(-5));
    const std::optional<fs::path> executable = executable_path();
    ASSERT_TRUE(executable.has_value());
    EXPECT_TRUE(fs::exists(*executable)) << executable->string();
}

TEST(OsEnvironment, ReadsVariablesAsUtf8) {
    EXPECT_EQ(environment_variable("OLB_SURELY_NOT_SET_ANYWHERE"), std::nullopt);
    const std::optional<std::string> path = environment_variable("PATH");
    ASSERT_TRUE(path.has_value());
    EXPECT_FALSE(path->empty());
    // What the update's platform key is made from ("windows-x64" on Windows).
    const SystemName names = system_name();
    EXPECT_FALSE(names.machine.empty());
#if defined(_WIN32)
    EXPECT_EQ(names.system, "windows");
#elif defined(__linux__)
    EXPECT_EQ(names.system, "Linux");
#endif
#if defined(__x86_64__)
    EXPECT_EQ(names.machine, "x86_64");
#endif
}

// The tests' output goes to a pipe or a file: no terminal, so no escape
// sequences and no width, on either side.
TEST(OsConsole, AStreamThatIsNoTerminalGetsPlainText) {
    for (const Stream stream : {Stream::Output, Stream::Error}) {
        // GTEST_SKIP ends the whole test, not just the turn of this stream.
        if (is_terminal(stream)) {
            GTEST_SKIP() << "run with a terminal attached";
        }
        EXPECT_FALSE(enable_escape_sequences(stream));
        EXPECT_EQ(terminal_width(stream), std::nullopt);
    }
}

TEST(OsSha256, DigestsKnownTexts) {
    const struct {
        std::string text;
        std::string hex;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(100000, 'a'),
         "6d1cf22d7cc09b085dfc25ee1a1f3ae0265804c607bc2074ad253bcc82fd81ee"},
    };
    for (const auto& c : cases) {
        Sha256 digest;
        // In two pieces, to show that pieces add up.
        digest.update(std::string_view(c.text).substr(0, c.text.size() / 2));
        // The cut need not fall on a block boundary: "abc" is split into "a" and "bc", and 50,000
        // bytes are 781 blocks of 64 bytes plus 16, so the digest depends on the bytes carried
        // over between calls.
        digest.update(std::string_view(c.text).substr(c.text.size() / 2));
        std::string hex;
        for (const std::uint8_t byte : digest.finish()) {
            static constexpr char DIGITS[] = "0123456789abcdef";
            // High half first: the first byte of the digest of "abc" is 0xBA, 11 then 10, which
            // gives "ba".
            hex += DIGITS[byte >> 4];
            hex += DIGITS[byte & 0xF];
        }
        EXPECT_EQ(hex, c.hex) << c.text.size() << " bytes";
    }
}

}  // namespace
}  // namespace olb::os
