/*
 * Streams a download into a temporary file and hands over its path only after the SHA-256 of the
 * written file matches. TempFile is created before the request and owns the file on disk: until
 * keep() is called its destructor deletes it, so an exception, an error status or a mismatch needs
 * no cleanup of its own. The order is send, check the status, close, hash, keep.
 * download_update_sync wraps this and turns failures into an empty result.
 */
#include "update/download.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

#include "net/http_client.h"
#include "os/file.h"
#include "util/ascii.h"
#include "util/interrupt.h"
#include "util/sha256.h"

namespace olb::update {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds DOWNLOAD_TIMEOUT{300};
constexpr std::size_t BLOCK_SIZE = 8192;
constexpr std::string_view TEMP_PREFIX = "olb-runner-update-";

// Bytes announced by a "content-length" header, or 0.
std::uint64_t announced_size(const net::Response& head) {
    const std::string value = head.header("content-length");
    std::uint64_t size = 0;
    const char* end = value.data() + value.size();
    const auto [ptr, error] = std::from_chars(value.data(), end, size);
    // The whole value must be a number in range; an empty, malformed or oversized one counts as
    // not announced.
    return error == std::errc{} && ptr == end ? size : 0;
}

// A new file in `directory`, created exclusively with mode 0600, open for
// writing; removed on destruction unless kept.
class TempFile {
  public:
    explicit TempFile(const fs::path& directory) {
        std::random_device random;
        std::error_code error;
        // Only a name that is already taken leads to another try with a new random number; a
        // different error ends the loop at once.
        for (int attempt = 0; attempt < 100 && !file_.is_open(); ++attempt) {
            path_ = directory / (std::string(TEMP_PREFIX) + std::to_string(random()));
            error.clear();
            file_ = os::File::create_new(path_, 0600, error);
            if (error && error != std::errc::file_exists) {
                break;
            }
        }
        if (!file_.is_open()) {
            path_.clear();
            throw std::runtime_error("Cannot create a temporary file in " + directory.string());
        }
    }
    ~TempFile() {
        // Closed before the removal, because Windows normally refuses to delete a file that is
        // open.
        file_.close();
        if (!kept_) {
            remove_file();
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    void write(std::string_view data) {
        if (file_.write_all(data)) {
            throw std::runtime_error("Cannot write " + path_.string());
        }
    }
    void close() {
        // A failed close can mean that written data was lost, so it counts as a write error.
        if (file_.close()) {
            throw std::runtime_error("Cannot write " + path_.string());
        }
    }
    const fs::path& path() const { return path_; }
    // Passes the file on disk to the caller; the destructor then only closes it.
    fs::path keep() {
        kept_ = true;
        return path_;
    }

  private:
    void remove_file() {
        std::error_code ignored;
        if (!path_.empty()) {
            fs::remove(path_, ignored);
        }
    }

    fs::path path_;
    os::File file_;
    bool kept_ = false;
};

}  // namespace

std::string calculate_sha256(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("Cannot read " + path.string());
    }
    util::Sha256 digest;
    char block[BLOCK_SIZE];
    // The last read usually comes up short and sets the failure state, yet its bytes must be
    // hashed: 10000 bytes are taken as 8192 and 1808. The next read yields nothing and ends the
    // loop.
    while (in.read(block, sizeof block) || in.gcount() > 0) {
        digest.update(std::string_view(block, static_cast<std::size_t>(in.gcount())));
    }
    if (in.bad()) {
        throw std::runtime_error("Cannot read " + path.string());
    }
    return digest.hex();
}

std::optional<fs::path> download_update(std::string_view download_url,
                                        std::string_view expected_sha256,
                                        const ProgressCallback& progress,
                                        const fs::path& temp_dir) {
    TempFile file(temp_dir.empty() ? fs::temp_directory_path() : temp_dir);

    net::ClientOptions options;
    options.base_url = std::string(download_url);
    options.timeouts = net::Timeouts::all(DOWNLOAD_TIMEOUT);
    options.follow_redirects = true;
    net::HttpClient client(std::move(options));

    std::uint64_t received = 0;
    net::Request request;
    request.body_sink = [&](const net::Response& head, std::string_view piece) {
        if (head.status < 200 || head.status > 299) {
            return;  // an error page: the status fails the download below
        }
        const std::uint64_t total = announced_size(head);
        // A first piece of 20000 bytes is written as 8192, 8192 and 3616, with progress at 8192,
        // 16384 and 20000. Pieces are not joined, so a small piece makes a small block.
        while (!piece.empty()) {
            const std::string_view block = piece.substr(0, BLOCK_SIZE);
            file.write(block);
            received += block.size();
            piece.remove_prefix(block.size());
            if (progress) {
                progress(received, total);
            }
        }
    };
    const net::Response response = client.send(request);
    if (response.status < 200 || response.status > 299) {
        throw std::runtime_error("The download answered with status " +
                                 std::to_string(response.status));
    }
    // calculate_sha256 opens the file again by its path, so everything has to be written out
    // first.
    file.close();

    if (expected_sha256.empty() ||
        calculate_sha256(file.path()) != util::ascii_lower(expected_sha256)) {
        return std::nullopt;
    }
    return file.keep();
}

std::optional<fs::path> download_update_sync(std::string_view download_url,
                                             std::string_view expected_sha256,
                                             const ProgressCallback& progress,
                                             const fs::path& temp_dir) {
    try {
        return download_update(download_url, expected_sha256, progress, temp_dir);
    } catch (const util::Interrupted&) {
        // Caught ahead of std::exception, so that an interruption reaches the caller instead of
        // looking like a failed download.
        throw;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace olb::update
