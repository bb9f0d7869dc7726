// Writing the user's files: symlinks, devices, FIFOs, modes, and failures
// that leave nothing behind.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/process.h"
#include "util/files.h"
#include "util/interrupt.h"

namespace olb::util {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

unsigned mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777u;
}

// The names in `dir`, so a test sees that no temporary file stayed.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(saved_); }

  private:
    mode_t saved_;
};

TEST(WriteFileAtomic, ModesOfNewAndExistingFiles) {
    struct Case {
        mode_t umask;
        std::optional<unsigned> existing;  // mode of a file already there
        std::optional<unsigned> asked;
        unsigned expected;
    };
    const std::vector<Case> cases = {
        {022, std::nullopt, std::nullopt, 0644},  // new: 0666 minus the umask
        {077, std::nullopt, std::nullopt, 0600},
        {002, std::nullopt, std::nullopt, 0664},
        {022, 0640, std::nullopt, 0640},  // existing keeps its mode
        {022, 0604, std::nullopt, 0604},
        {022, std::nullopt, 0600, 0600},  // an explicit mode wins
        {022, 0644, 0600, 0600},
    };
    for (const auto& c : cases) {
        fakes::TempDir dir;
        const fs::path file = dir.path() / "out.json";
        if (c.existing) {
            write_file(file, "old", *c.existing);
        }
        ScopedUmask umask(c.umask);
        write_file_atomic(file, "new", c.asked);
        EXPECT_EQ(read_file(file), "new");
        EXPECT_EQ(mode_of(file), c.expected) << std::oct << c.umask;
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.json"});
    }
}

TEST(WriteFileAtomic, ASymlinkWritesItsTargetAndStays) {
    fakes::TempDir dir;
    fs::create_directories(dir.path() / "real");
    const fs::path target = dir.path() / "real" / "doc.json";
    write_file(target, "old text", 0640);
    struct Case {
        std::string name;
        fs::path points_to;
    };
    const std::vector<Case> cases = {
        {"absolute", target},
        {"relative", fs::path("real") / "doc.json"},
    };
    for (const auto& c : cases) {
        const fs::path link = dir.path() / ("link-" + c.name);
        fs::create_symlink(c.points_to, link);
        write_file_atomic(link, "through " + c.name);
        EXPECT_TRUE(fs::is_symlink(link)) << c.name;
        EXPECT_EQ(read_file(target), "through " + c.name);
        EXPECT_EQ(mode_of(target), 0640u);
    }
    // A chain of links and a link whose target does not exist yet.
    fs::create_symlink(dir.path() / "link-absolute", dir.path() / "chain");
    write_file_atomic(dir.path() / "chain", "chained");
    EXPECT_EQ(read_file(target), "chained");
    fs::create_symlink(dir.path() / "real" / "new.json", dir.path() / "dangling");
    write_file_atomic(dir.path() / "dangling", "created");
    EXPECT_TRUE(fs::is_symlink(dir.path() / "dangling"));
    EXPECT_EQ(read_file(dir.path() / "real" / "new.json"), "created");
    EXPECT_EQ(names_in(dir.path() / "real"), (std::vector<std::string>{"doc.json", "new.json"}));
}

TEST(WriteFileAtomic, DevicesAndFifosAreWrittenNotReplaced) {
    write_file_atomic("/dev/null", "discarded");
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    try {
        write_file_atomic("/dev/full", "no room");
        FAIL() << "a full device must fail";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), HasSubstr("/dev/full"));
        EXPECT_THAT(error.what(), HasSubstr("No space left on device"));
    }
    EXPECT_TRUE(fs::is_character_file("/dev/full"));

    fakes::TempDir dir;
    const fs::path fifo = dir.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    write_file_atomic(fifo, "through the pipe");
    char buffer[64] = {};
    const auto n = ::read(reader, buffer, sizeof buffer);
    ::close(reader);
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "through the pipe");
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"pipe"});
}

TEST(WriteFileAtomic, AFailedWriteLeavesTheOldFileAndNoTemporary) {
    fakes::TempDir dir;
    const fs::path file = dir.path() / "out.json";
    write_file(file, "old", 0644);

    // Beyond the file-size limit the write fails with EFBIG (the signal is
    // ignored, as the program does).
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    try {
        write_file_atomic(file, std::string(4096, 'x'));
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_THAT(error, HasSubstr("Cannot write " + file.string()));
    EXPECT_EQ(read_file(file), "old");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.json"});

    // A missing directory.
    EXPECT_THROW(write_file_atomic(dir.path() / "missing" / "x.json", "x"), std::runtime_error);
}

// Pieces smaller and larger than the writer's buffer, mixed, arrive whole
// and in order; nothing is in place before `commit`.
TEST(FileWriter, PiecesOfEverySizeArriveInOrderAtCommit) {
    fakes::TempDir dir;
    const fs::path path = dir.path() / "doc.json";
    std::string expected;
    {
        FileWriter out(path);
        const std::size_t sizes[] = {1, 0, 70000, 300000, 5, 262144, 200000, 3};
        char fill = 'a';
        for (std::size_t size : sizes) {
            const std::string piece(size, fill++);
            out.write(piece);
            expected += piece;
        }
        EXPECT_FALSE(fs::exists(path));
        out.commit();
    }
    EXPECT_EQ(read_file(path), expected);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"doc.json"});
}

// A writer given up before `commit` (the content failed half-way) leaves
// the old file, or no file, and no temporary one.
TEST(FileWriter, AnUnfinishedWriteLeavesTheTargetAsItWas) {
    for (const bool existing : {false, true}) {
        fakes::TempDir dir;
        const fs::path path = dir.path() / "report.html";
        if (existing) {
            write_file(path, "old");
        }
        {
            FileWriter out(path);
            out.write(std::string(600000, 'x'));  // more than the buffer: on disk already
        }
        EXPECT_EQ(read_file(path), existing ? std::optional<std::string>("old") : std::nullopt);
        EXPECT_EQ(names_in(dir.path()).size(), existing ? 1u : 0u);
    }
}

// Ctrl+C while a document is written: the next piece, or the commit, stops
// it; the old file stays and no temporary file is left.
TEST(FileWriter, CtrlCStopsTheWriteAndLeavesTheOldFile) {
    struct Case {
        const char* name;
        void (*finish)(FileWriter&);
    };
    const Case cases[] = {
        {"the next piece", [](FileWriter& out) { out.write("more"); }},
        {"the commit", [](FileWriter& out) { out.commit(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::TempDir dir;
        const fs::path path = dir.path() / "export.json";
        write_file(path, "old");
        {
            FileWriter out(path);
            out.write(std::string(600000, 'x'));  // on disk already
            request_interrupt();
            EXPECT_THROW(c.finish(out), Interrupted);
            clear_interrupt();
        }
        EXPECT_EQ(read_file(path), "old");
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"export.json"});
    }
}

// Temporary files of writers that were killed stay until the next write of
// the same target removes them; a live writer's file and anything else stay.
TEST(FileWriter, TheNextWriteRemovesTemporariesOfWritersThatAreGone) {
    fakes::TempDir dir;
    fakes::ChildProcess gone("/bin/true", {});
    const std::string dead = std::to_string(gone.pid());
    gone.wait();
    const std::string live = "1";  // init never ends
    struct Leftover {
        std::string name;
        bool removed;
    };
    const std::vector<Leftover> leftovers = {
        {".export.json.tmp-" + dead + "-0-123456", true},
        {".export.json.tmp-" + dead + "-17-5", true},
        {".export.json.tmp-" + live + "-0-123456", false},      // its writer still runs
        {".other.json.tmp-" + dead + "-0-123456", false},       // another target
        {".export.json.tmp-" + dead + "-0-123456.bak", false},  // not a temporary's name
        {".export.json.tmp-" + dead + "-x-1", false},
        {".export.json.tmp-" + dead, false},
        {"export.json.tmp-" + dead + "-0-1", false},
    };
    for (const Leftover& leftover : leftovers) {
        write_file(dir.path() / leftover.name, "half a document");
    }
    fs::create_directory(dir.path() / (".export.json.tmp-" + dead + "-1-1"));  // not a file

    write_file_atomic(dir.path() / "export.json", "{}");

    std::vector<std::string> expected = {"export.json", ".export.json.tmp-" + dead + "-1-1"};
    for (const Leftover& leftover : leftovers) {
        if (!leftover.removed) {
            expected.push_back(leftover.name);
        }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(dir.path()), expected);
    EXPECT_EQ(read_file(dir.path() / "export.json"), "{}");
}

}  // namespace
}  // namespace olb::util
