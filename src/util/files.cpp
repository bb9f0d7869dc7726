#include "util/files.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "os/file.h"
#include "os/process.h"
#include "util/interrupt.h"
#include "util/standard_output.h"

namespace olb::util {
namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path,
                       std::error_code error) {
    throw std::runtime_error(what + " " + path.string() + ": " + error.message());
}

// Writes all of `content` to `file`; throws (leaving it open) on failure,
// and Interrupted once Ctrl+C was pressed: a write blocked on a slow reader
// (a FIFO) returns early then, and the rest is not written.
void write_all(os::File& file, std::string_view content, const std::filesystem::path& path) {
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        throw_if_interrupted();
        std::error_code error;
        const std::optional<std::size_t> n = file.write(data, left, error);
        if (!n) {
            if (error == std::errc::interrupted) {
                continue;
            }
            fail("Cannot write", path, error);
        }
        data += *n;
        left -= *n;
    }
}

// Follows `path` through every symlink to the file it finally names (which
// need not exist yet). Relative links resolve against their own directory.
std::filesystem::path final_target(const std::filesystem::path& path) {
    constexpr int MAX_LINKS = 40;
    std::filesystem::path current = path;
    for (int hops = 0; hops < MAX_LINKS; ++hops) {
        if (!os::is_symlink(current)) {
            return current;
        }
        std::error_code error;
        std::filesystem::path next = std::filesystem::read_symlink(current, error);
        if (error) {
            return current;
        }
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    fail("Cannot write", path, std::make_error_code(std::errc::too_many_symbolic_link_levels));
}

std::filesystem::path directory_of(const std::filesystem::path& target) {
    return target.has_parent_path() ? target.parent_path() : ".";
}

// The beginning of the names of the temporary files beside `target`:
// ".{name}.tmp-", followed by the writer's process id, "-", a counter, "-"
// and a random number.
std::string temporary_prefix(const std::filesystem::path& target) {
    return "." + target.filename().string() + ".tmp-";
}

// The process id in the name of a temporary file of `prefix`; nullopt when
// the name is not one.
std::optional<os::ProcessId> writer_of(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix)) {
        return std::nullopt;
    }
    name.remove_prefix(prefix.size());
    // Three runs of digits, joined by "-".
    std::optional<os::ProcessId> pid;
    for (int part = 0; part < 3; ++part) {
        std::size_t digits = 0;
        while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') {
            ++digits;
        }
        if (digits == 0 || (part < 2 && (digits == name.size() || name[digits] != '-'))) {
            return std::nullopt;
        }
        if (part == 0) {
            constexpr std::size_t MAX_PID_DIGITS = 9;
            if (digits > MAX_PID_DIGITS) {
                return std::nullopt;
            }
            pid = std::stoll(std::string(name.substr(0, digits)));
        }
        name.remove_prefix(part < 2 ? digits + 1 : digits);
    }
    if (!name.empty()) {
        return std::nullopt;
    }
    return pid;
}

// Removes the temporary files beside `target` that a process which no
// longer exists left behind (it was killed while writing). A live
// process's temporary file, and anything that is not a regular file, stay.
// Failures are ignored: the write goes on either way.
void remove_abandoned_temporaries(const std::filesystem::path& target) {
    const std::string prefix = temporary_prefix(target);
    std::error_code error;
    std::filesystem::directory_iterator entries(directory_of(target), error);
    if (error) {
        return;
    }
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        const std::optional<os::ProcessId> pid = writer_of(name, prefix);
        if (!pid || *pid <= 0 || *pid == os::process_id()) {
            continue;
        }
        if (os::process_exists(*pid)) {
            continue;  // alive, or not ours to signal: still someone's
        }
        if (!os::is_symlink(entry.path()) &&
            os::file_status(entry.path()).kind == os::FileKind::Regular) {
            os::remove_file(entry.path());
        }
    }
}

// A new file in the directory of `target`, created exclusively so that a
// planted file or symlink at its name is never followed or reused.
std::pair<std::filesystem::path, os::File> create_temporary_beside(
    const std::filesystem::path& target, unsigned mode) {
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path dir = directory_of(target);
    const std::string stem = temporary_prefix(target) + std::to_string(os::process_id()) + "-";
    std::random_device random;
    std::error_code error;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path tmp =
            dir / (stem + std::to_string(counter++) + "-" + std::to_string(random() % 1000000));
        error.clear();
        os::File file = os::File::create_new(tmp, mode, error);
        if (file.is_open()) {
            return {tmp, std::move(file)};
        }
        if (error != std::errc::file_exists) {
            break;
        }
    }
    fail("Cannot write", target, error);
}

// Pieces are collected up to this size before they are written.
constexpr std::size_t WRITE_BUFFER_SIZE = 256 * 1024;

}  // namespace

std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) {
        return std::nullopt;
    }
    return buffer.str();
}

namespace {

std::string kind_of(os::FileKind kind) {
    switch (kind) {
        case os::FileKind::Regular:
            return "a regular file";
        case os::FileKind::Directory:
            return "a directory";
        case os::FileKind::Fifo:
            return "a FIFO";
        case os::FileKind::Socket:
            return "a socket";
        case os::FileKind::Device:
        case os::FileKind::Missing:
            break;
    }
    return "a device";
}

std::string not_regular(os::FileKind kind) {
    return "it is " + kind_of(kind) + ", not a regular file";
}

std::string cannot_read(std::error_code error) {
    return "it cannot be read (" + error.message() + ")";
}

}  // namespace

RegularFileRead read_regular_file(const std::filesystem::path& path) {
    RegularFileRead result;
    const os::FileStatus status = os::file_status(path);
    if (status.kind == os::FileKind::Missing) {
        if (status.error) {
            result.state = RegularFileRead::State::Unreadable;
            result.problem = cannot_read(status.error);
        }
        return result;
    }
    if (status.kind != os::FileKind::Regular) {
        result.state = RegularFileRead::State::NotRegular;
        result.problem = not_regular(status.kind);
        return result;
    }
    // Opened without waiting, and looked at again once open: whatever was
    // put at the path meanwhile is never waited on.
    std::error_code error;
    os::File file = os::File::open_for_reading(path, error);
    if (!file.is_open()) {
        result.state = error == std::errc::no_such_file_or_directory
                           ? RegularFileRead::State::Missing
                           : RegularFileRead::State::Unreadable;
        result.problem = cannot_read(error);
        return result;
    }
    if (const os::FileKind kind = file.kind(); kind != os::FileKind::Regular) {
        result.state = RegularFileRead::State::NotRegular;
        result.problem = not_regular(kind);
        return result;
    }
    char buffer[65536];
    while (true) {
        const std::optional<std::size_t> n = file.read(buffer, sizeof buffer, error);
        if (!n) {
            result.state = RegularFileRead::State::Unreadable;
            result.problem = cannot_read(error);
            result.content.clear();
            return result;
        }
        if (*n == 0) {
            break;
        }
        result.content.append(buffer, *n);
    }
    result.state = RegularFileRead::State::Read;
    return result;
}

std::optional<std::string> file_kind(const std::filesystem::path& path) {
    const os::FileStatus status = os::file_status(path);
    if (status.kind == os::FileKind::Missing) {
        return std::nullopt;
    }
    return kind_of(status.kind);
}

std::filesystem::path move_aside(const std::filesystem::path& path, std::string_view suffix) {
    const std::filesystem::path target = final_target(path);
    const std::string base = target.filename().string() + std::string(suffix);
    constexpr int MAX_TRIES = 1000;
    std::error_code error;
    for (int attempt = 1; attempt <= MAX_TRIES; ++attempt) {
        const std::filesystem::path aside =
            target.parent_path() / (attempt == 1 ? base : base + "-" + std::to_string(attempt));
        error = os::rename_no_replace(target, aside);
        if (!error) {
            return aside;
        }
        if (error != std::errc::file_exists) {
            break;
        }
    }
    fail("Cannot move aside", path, error);
}

void write_file(const std::filesystem::path& path, std::string_view content, unsigned mode) {
    std::error_code error;
    os::File file = os::File::open_for_writing(path, mode, false, error);
    if (!file.is_open()) {
        fail("Cannot write", path, error);
    }
    file.set_permissions(mode);
    write_all(file, content, path);
    if (const std::error_code closed = file.close()) {
        fail("Cannot write", path, closed);
    }
}

void write_file_atomic(const std::filesystem::path& path, std::string_view content,
                       std::optional<unsigned> mode) {
    FileWriter writer(path, mode);
    writer.write(content);
    writer.commit();
}

FileWriter::FileWriter(const std::filesystem::path& path, std::optional<unsigned> mode)
    : shown_(path), target_(final_target(path)) {
    const os::FileStatus existing = os::file_status(target_);
    const bool exists = existing.kind != os::FileKind::Missing;
    if (exists && existing.kind != os::FileKind::Regular) {
        // A device or a FIFO: written in place, nothing to rename.
        // Opening a FIFO waits for its reader; Ctrl+C ends the wait.
        std::error_code error;
        file_ = os::File::open_for_writing(target_, 0, true, error);
        if (!file_.is_open()) {
            if (error == std::errc::interrupted) {
                throw_if_interrupted();
            }
            fail("Cannot write", shown_, error);
        }
        return;
    }
    remove_abandoned_temporaries(target_);
    // 0666 lets the umask decide a new file's mode; an explicit mode or an
    // existing file's mode is set afterwards, which the umask does not touch.
    auto [tmp, file] = create_temporary_beside(target_, mode.value_or(0666) & 07777u);
    temporary_ = tmp;
    file_ = std::move(file);
    if (mode || exists) {
        const unsigned wanted = mode ? *mode : existing.permissions;
        if (const std::error_code error = file_.set_permissions(wanted & 07777u)) {
            file_.close();
            os::remove_file(temporary_);
            fail("Cannot write", shown_, error);
        }
    }
}

FileWriter FileWriter::standard_output() {
    FileWriter writer;
    writer.shown_ = "standard output";
    writer.to_stdout_ = true;
    return writer;
}

FileWriter::FileWriter(FileWriter&& other) noexcept
    : shown_(std::move(other.shown_)),
      target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, {})),
      file_(std::move(other.file_)),
      to_stdout_(other.to_stdout_),
      buffer_(std::move(other.buffer_)) {}

FileWriter::~FileWriter() {
    file_.close();
    if (!temporary_.empty()) {
        os::remove_file(temporary_);
    }
}

void FileWriter::write(std::string_view data) {
    throw_if_interrupted();
    if (buffer_.size() + data.size() > WRITE_BUFFER_SIZE) {
        flush();
    }
    if (data.size() >= WRITE_BUFFER_SIZE) {
        write_out(data);
        return;
    }
    if (buffer_.capacity() < WRITE_BUFFER_SIZE) {
        buffer_.reserve(WRITE_BUFFER_SIZE);
    }
    buffer_.append(data);
}

void FileWriter::flush() {
    write_out(buffer_);
    buffer_.clear();
}

void FileWriter::write_out(std::string_view data) {
    if (to_stdout_) {
        write_standard_output(data);
    } else {
        write_all(file_, data, shown_);
    }
}

void FileWriter::commit() {
    throw_if_interrupted();
    flush();
    if (to_stdout_) {
        return;
    }
    if (!temporary_.empty()) {
        if (const std::error_code error = file_.sync()) {
            fail("Cannot write", shown_, error);
        }
    }
    if (const std::error_code error = file_.close()) {
        fail("Cannot write", shown_, error);
    }
    if (!temporary_.empty()) {
        // Ctrl+C while the content was being made durable: the target
        // stays as it was.
        throw_if_interrupted();
        if (const std::error_code error = os::replace_file(temporary_, target_)) {
            fail("Cannot write", shown_, error);
        }
        temporary_.clear();
    }
}

}  // namespace olb::util
