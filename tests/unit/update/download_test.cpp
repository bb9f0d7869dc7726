/*
 * Serves a made-up release from a local server and checks the returned file, the progress reports
 * and what remains in the temporary directory. Replies are queued before the download that
 * consumes them. The expected digest is computed from the same bytes that are served, so a failure
 * case changes either the reply or the digest. download_update_sync() reports ordinary failures as
 * an empty optional but lets an interrupt through, while download_update() throws.
 */
#include "update/download.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fakes/process.h"
#include "fakes/recording_server.h"
#include "util/files.h"
#include "util/interrupt.h"
#include "util/sha256.h"

namespace olb::update {
namespace {

namespace fs = std::filesystem;
using fakes::RecordingServer;
using fakes::Reply;

// 20000 bytes of varied content: three blocks of up to 8192 bytes.
std::string release_bytes() {
    std::string bytes;
    for (int i = 0; i < 20000; ++i) {
        // The pattern repeats after 251 bytes, which does not divide 8192, so neighbouring blocks
        // differ. A block that is lost, doubled or swapped therefore changes the digest.
        bytes.push_back(static_cast<char>((i * 31 + 7) % 251));
    }
    return bytes;
}

std::string upper(std::string text) {
    for (char& c : text) {
        // std::toupper is undefined for negative values other than EOF, and a plain char may be
        // negative, hence the cast to unsigned char.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

std::vector<fs::path> files_in(const fs::path& directory) {
    return {fs::directory_iterator(directory), fs::directory_iterator()};
}

class DownloadTest : public ::testing::Test {
  protected:
    std::optional<fs::path> download(std::string_view digest) {
        // Records each report in calls and passes the test's own directory, so files left behind
        // can be found by listing it.
        return download_update_sync(
            server.base_url() + "/olb-runner-linux-x64", digest,
            [this](std::uint64_t done, std::uint64_t total) { calls.emplace_back(done, total); },
            temp.path());
    }

    const std::string bytes = release_bytes();
    // Computed from bytes, which therefore has to be declared first.
    const std::string digest = util::sha256_hex(bytes);
    RecordingServer server;
    fakes::TempDir temp;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
};

TEST_F(DownloadTest, AVerifiedDownloadInAnOwnerOnlyTemporaryFile) {
    server.enqueue(Reply::text(200, bytes, "application/octet-stream"));
    const auto file = download(upper(digest));  // either case of hexadecimal
    ASSERT_TRUE(file);
    EXPECT_EQ(file->parent_path(), temp.path());
    EXPECT_TRUE(file->filename().string().starts_with("olb-runner-update-"));
    EXPECT_EQ(util::read_file(*file).value_or(""), bytes);
    struct stat info {};
    ASSERT_EQ(::stat(file->c_str(), &info), 0);
    // The mask drops the file type but keeps the special bits, so the comparison also proves that
    // none of those is set.
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // blocks of at most 8192 bytes, each reported with the announced size
    ASSERT_GE(calls.size(), 3u);
    // The reports are running totals. Full blocks would give 8192, 16384 and 20000, but the
    // network may deliver shorter ones, so the loop checks growth, the step limit and the final
    // value instead of exact steps.
    std::uint64_t previous = 0;
    for (const auto& [done, total] : calls) {
        EXPECT_GT(done, previous);
        EXPECT_LE(done - previous, 8192u);
        EXPECT_EQ(total, bytes.size());
        previous = done;
    }
    EXPECT_EQ(previous, bytes.size());
    EXPECT_EQ(calculate_sha256(*file), digest);
}

TEST_F(DownloadTest, WithoutALengthHeaderTheTotalIsZeroAndTheFileStillVerifies) {
    server.enqueue(Reply::no_length(200, bytes));
    const auto file = download(digest);
    ASSERT_TRUE(file);
    EXPECT_EQ(util::read_file(*file).value_or(""), bytes);
    ASSERT_FALSE(calls.empty());
    for (const auto& call : calls) {
        // A total of 0 stands for an unknown size; the digest still decides whether the file is
        // complete.
        EXPECT_EQ(call.second, 0u);
    }
    EXPECT_EQ(calls.back().first, bytes.size());
}

TEST_F(DownloadTest, RedirectsAreFollowed) {
    Reply moved = Reply::text(302, "moved");
    // The address has no host and must be resolved against the server that sent the redirect.
    moved.headers = {{"Location", "/files/olb-runner"}};
    server.enqueue(moved);
    server.enqueue(Reply::text(200, bytes, "application/octet-stream"));
    const auto file = download(digest);
    ASSERT_TRUE(file);
    EXPECT_EQ(util::read_file(*file).value_or(""), bytes);
    EXPECT_EQ(server.last_request().path, "/files/olb-runner");
    EXPECT_EQ(calls.back(),
              std::make_pair(std::uint64_t{bytes.size()}, std::uint64_t{bytes.size()}));
}

TEST_F(DownloadTest, EveryFailureLeavesNoFileBehind) {
    // The 404 reply carries the right bytes, so the status alone must reject it. An empty digest
    // is a failure and does not skip the check. The cut reply stops at 10000 of 20000 bytes, when
    // part of the body has already arrived.
    const struct {
        const char* name;
        Reply reply;
        std::string expected_digest;
    } cases[] = {
        {"digest mismatch", Reply::text(200, bytes), util::sha256_hex("other")},
        {"no digest", Reply::text(200, bytes), ""},
        {"not found", Reply::text(404, bytes), digest},
        {"server error", Reply::text(500, "oops"), digest},
        {"cut off midway", Reply::cut_body(200, bytes, 10000), digest},
        {"closed without answer", Reply::close_without_answer(), digest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.enqueue(c.reply);
        EXPECT_FALSE(download(c.expected_digest));
        // The cases share one directory, so a file left by an earlier one would show here.
        EXPECT_TRUE(files_in(temp.path()).empty());
    }
}

TEST_F(DownloadTest, AnErrorPageIsNeitherWrittenNorReported) {
    server.enqueue(Reply::text(404, bytes));
    EXPECT_FALSE(download(digest));
    // The body would have matched the digest, so the status must be judged before the first block
    // is reported.
    EXPECT_TRUE(calls.empty());
}

TEST_F(DownloadTest, AnInterruptRemovesTheFileAndGoesOn) {
    server.enqueue(Reply::text(200, bytes, "application/octet-stream"));
    // The callback throws at its first report, in the middle of the transfer. The exception has to
    // reach the caller instead of becoming an empty result, and the partial file must still be
    // removed.
    EXPECT_THROW(download_update_sync(
                     server.base_url() + "/f", digest,
                     [](std::uint64_t, std::uint64_t) { throw util::Interrupted(); }, temp.path()),
                 util::Interrupted);
    EXPECT_TRUE(files_in(temp.path()).empty());
}

TEST_F(DownloadTest, AnUnwritableTemporaryDirectoryFails) {
    server.enqueue(Reply::text(200, bytes));
    // The missing directory is not created. An empty callback is allowed.
    EXPECT_FALSE(
        download_update_sync(server.base_url() + "/f", digest, {}, temp.path() / "missing"));
    EXPECT_THROW(download_update(server.base_url() + "/f", digest, {}, temp.path() / "missing"),
                 std::runtime_error);
}

TEST(CalculateSha256Test, DigestOfAFile) {
    fakes::TempDir temp;
    const fs::path path = temp.path() / "f";
    // The temporary stream is destroyed at the end of this statement, which writes the bytes out
    // before the file is hashed.
    std::ofstream(path, std::ios::binary) << "abc";
    EXPECT_EQ(calculate_sha256(path),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A file that cannot be opened throws, so it cannot be mistaken for an empty file with a
    // digest of its own.
    EXPECT_THROW(calculate_sha256(temp.path() / "missing"), std::runtime_error);
}

}  // namespace
}  // namespace olb::update
