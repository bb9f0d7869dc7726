#pragma once
// Files through the operating system's own calls, with paths in UTF-8 on
// every system: what std::filesystem does not say (a FIFO or a device, a
// file opened without following a symlink, a write that Ctrl+C cuts short,
// flushing to disk, permission bits, the identity of a file).
//
// Nothing here throws: failures come back as std::error_code, whose
// message() is the system's own text ("Permission denied").
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace olb::os {

enum class FileKind { Missing, Regular, Directory, Fifo, Socket, Device };

// What is at `path`, through symlinks. `error` is set when it could not be
// told (Missing with no error: nothing there).
struct FileStatus {
    FileKind kind = FileKind::Missing;
    unsigned permissions = 0;  // 07777 bits; 0 where files have none (Windows)
    std::error_code error;
};
FileStatus file_status(const std::filesystem::path& path);

// True when `path` itself is a symbolic link.
bool is_symlink(const std::filesystem::path& path);

// Identifies a file while it exists: two paths with the same identity name
// the same file.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

// True when this process may create files in the directory `dir` (a
// read-only file system answers no).
bool is_writable_directory(const std::filesystem::path& dir);

// Whether the system has permission bits at all (POSIX does, Windows not).
constexpr bool has_permission_bits() {
#if defined(_WIN32)
    return false;
#else
    return true;
#endif
}

// An open file, closed on destruction. Move-only.
class File {
  public:
    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // For reading; never waits for a writer (a FIFO opens at once) and
    // never makes a terminal the controlling one.
    static File open_for_reading(const std::filesystem::path& path, std::error_code& error);
    // A new file, created exclusively and never through a symlink, for
    // writing, with `mode` (before the umask).
    static File create_new(const std::filesystem::path& path, unsigned mode,
                           std::error_code& error);
    // For writing from the start, created with `mode` when missing and cut
    // to nothing when it exists. `must_exist` opens only an existing file
    // (a device or a FIFO, which a write may then wait on).
    static File open_for_writing(const std::filesystem::path& path, unsigned mode, bool must_exist,
                                 std::error_code& error);

    bool is_open() const;
    FileKind kind() const;
    // Reads up to `size` bytes; 0 at the end; nullopt with `error` on failure.
    std::optional<std::size_t> read(char* data, std::size_t size, std::error_code& error);
    std::optional<std::size_t> read_at(char* data, std::size_t size, std::uint64_t offset,
                                       std::error_code& error);
    // Writes up to `size` bytes; nullopt with `error` on failure, which is
    // std::errc::interrupted when a signal (Ctrl+C) cut a blocked write short.
    std::optional<std::size_t> write(const char* data, std::size_t size, std::error_code& error);
    // Writes all of `data`, going on after a signal; the error of the write
    // that failed. For a file a write may wait on (a FIFO) that Ctrl+C must
    // end, loop over `write` instead.
    std::error_code write_all(std::string_view data);
    // Writes all of `size` bytes at `offset`; false when it could not.
    bool write_at(const char* data, std::size_t size, std::uint64_t offset);
    // Flushes the content to disk.
    std::error_code sync();
    // Sets the permission bits; does nothing where files have none.
    std::error_code set_permissions(unsigned mode);
    // Copies the access and modification times of the file at `source`.
    std::error_code copy_times_from(const std::filesystem::path& source);
    std::optional<FileIdentity> identity() const;
    std::error_code close();

  private:
#if defined(_WIN32)
    explicit File(void* handle) : handle_(handle) {}
    void* handle_ = nullptr;
#else
    explicit File(int fd) : fd_(fd) {}
    int fd_ = -1;
#endif
};

// Renames `from` to `to` unless `to` exists: std::errc::file_exists then.
std::error_code rename_no_replace(const std::filesystem::path& from,
                                  const std::filesystem::path& to);
// Renames `from` over `to` in one step (readers see the old or the new
// file), and makes the rename durable where the system lets it.
std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to);
// Removes the file `path`; no error when there is none.
std::error_code remove_file(const std::filesystem::path& path);

}  // namespace olb::os
