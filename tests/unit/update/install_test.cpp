/*
 * Installs a downloaded file over an executable in a temporary tree and checks content, mode, time
 * stamp and leftovers. The fixture gives the two files different contents and modes, so the origin
 * of each property of the result can be told. The download is consumed whether or not the
 * installation succeeds, and a failure must leave the old target as it was. The last tests cover a
 * build with no executable path of its own and the name given to a previous executable.
 */
#include "update/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fakes/process.h"
#include "util/files.h"

namespace olb::update {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& content, unsigned mode) {
    // The unnamed stream closes at the end of the statement, so the content is on disk before the
    // mode changes. Setting the mode explicitly also makes it independent of the umask.
    std::ofstream(path, std::ios::binary) << content;
    fs::permissions(path, static_cast<fs::perms>(mode));
}

unsigned mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

std::vector<std::string> names_in(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order, so the names are sorted to make comparisons
    // stable.
    std::sort(names.begin(), names.end());
    return names;
}

// A copy of an installed executable and a downloaded file beside it.
class InstallTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(bin);
        fs::create_directories(downloads);
        write(target, "old executable", 0755);
        write(downloaded, "new executable", 0600);
        // Sets the time two days back, so that a time stamp carried over differs clearly from one
        // set during installation.
        fs::last_write_time(downloaded, fs::file_time_type::clock::now() - std::chrono::hours(48));
    }

    fakes::TempDir temp;
    // The paths derive from temp and from one another, so the order of these declarations matters.
    const fs::path bin = temp.path() / "bin";
    const fs::path downloads = temp.path() / "tmp";
    const fs::path target = bin / "olb-runner";
    const fs::path downloaded = downloads / "olb-runner-update-abc";
};

TEST_F(InstallTest, ReplacesTheExecutableWithMode0711) {
    const auto downloaded_time = fs::last_write_time(downloaded);
    ASSERT_TRUE(install_executable(downloaded, target));
    EXPECT_EQ(util::read_file(target).value_or(""), "new executable");
    // 0711 is neither the download's 0600 nor the old target's 0755, so the installation must have
    // set it. Others may run the file but not read it.
    EXPECT_EQ(mode_of(target), 0711u);
    EXPECT_EQ(fs::last_write_time(target), downloaded_time);
    EXPECT_FALSE(fs::exists(downloaded));
    EXPECT_EQ(names_in(bin), std::vector<std::string>{"olb-runner"});
}

TEST_F(InstallTest, TheNewFileArrivesByRenameSoAnOpenOldOneIsUntouched) {
    // a reader that holds the old file (the running program) keeps its bytes
    std::ifstream running(target, std::ios::binary);
    // A rename changes the directory entry, while the open stream keeps the old file alive.
    // Writing into the target in place would change the bytes read below.
    ASSERT_TRUE(install_executable(downloaded, target));
    std::ostringstream seen;
    seen << running.rdbuf();
    EXPECT_EQ(seen.str(), "old executable");
    EXPECT_EQ(util::read_file(target).value_or(""), "new executable");
}

TEST_F(InstallTest, AFailureLeavesTheTargetAndNoTemporaryFile) {
    // a directory cannot be replaced by a file
    const fs::path directory_target = bin / "occupied";
    // The inner directory shows afterwards that the occupied target kept its contents.
    fs::create_directories(directory_target / "inside");
    EXPECT_FALSE(install_executable(downloaded, directory_target));
    EXPECT_TRUE(fs::is_directory(directory_target / "inside"));
    EXPECT_EQ(names_in(bin), (std::vector<std::string>{"occupied", "olb-runner"}));
    EXPECT_FALSE(fs::exists(downloaded));  // the download is removed all the same

    // The failed attempt above removed the download, so the next case needs a new one.
    write(downloaded, "new executable", 0600);
    EXPECT_FALSE(install_executable(downloaded, temp.path() / "missing" / "olb-runner"));
    EXPECT_FALSE(fs::exists(downloaded));

    // With no source file, the existing target must keep both its content and its mode.
    EXPECT_FALSE(install_executable(downloads / "vanished", target));
    EXPECT_EQ(util::read_file(target).value_or(""), "old executable");
    EXPECT_EQ(mode_of(target), 0755u);
}

TEST_F(InstallTest, ADevelopmentBuildInstallsNothing) {
    // The test program counts as a development build and has no path to replace, so apply_update()
    // fails, yet it still removes the download.
    EXPECT_FALSE(get_executable_path());
    EXPECT_FALSE(apply_update(downloaded));
    EXPECT_FALSE(fs::exists(downloaded));
    EXPECT_EQ(util::read_file(target).value_or(""), "old executable");
    cleanup_old_executable();  // nothing to do here, and no failure
}

TEST(PreviousExecutableTest, ExtensionReplacedOrAdded) {
    EXPECT_EQ(previous_executable_path("C:/Tools/olb-runner.exe"),
              fs::path("C:/Tools/olb-runner.old"));
    EXPECT_EQ(previous_executable_path("/usr/bin/olb-runner"), fs::path("/usr/bin/olb-runner.old"));
    // Only the last extension is replaced: the dot inside "olb.runner" stays.
    EXPECT_EQ(previous_executable_path("dir/olb.runner.exe"), fs::path("dir/olb.runner.old"));
}

}  // namespace
}  // namespace olb::update
