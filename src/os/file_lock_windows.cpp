#if defined(_WIN32)
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "os/file_lock.h"
#include "os/lock_holder.h"
#include "os/windows_text.h"

namespace olb::os {
namespace {

// The file: the holder's process id (its line, lock_holder.h), then the byte at
// LOCK_OFFSET that the holder locks. Windows locks are mandatory for the
// bytes they cover, so the id stays outside the locked byte and anyone can
// read it. A reader tells a held lock without taking one by the holder's
// handle, open for writing: opening the file while denying others write
// access fails then (a sharing violation). A taker whose open meets such a
// reader's momentary handle tries again.
constexpr DWORD LOCK_OFFSET = 32;
static_assert(LOCK_OFFSET >= lock_holder::WIDTH);

OVERLAPPED at(DWORD offset) {
    OVERLAPPED where{};
    where.Offset = offset;
    return where;
}

HANDLE open_lock_file(const std::filesystem::path& path, DWORD access, DWORD share,
                      DWORD disposition) {
    return CreateFileW(path.c_str(), access, share, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

constexpr DWORD SHARE_EVERYTHING = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens the lock file for the taker, waiting out readers (never longer than
// a second).
HANDLE open_for_taking(const std::filesystem::path& path) {
    for (int attempt = 0;; ++attempt) {
        const HANDLE file =
            open_lock_file(path, GENERIC_READ | GENERIC_WRITE, SHARE_EVERYTHING, OPEN_ALWAYS);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION ||
            attempt == 100) {
            return file;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The first bytes of the file, where the holder's id is.
std::string read_start(HANDLE file) {
    char text[lock_holder::WIDTH] = {};
    DWORD got = 0;
    OVERLAPPED start = at(0);
    if (!ReadFile(file, text, sizeof text, &got, &start)) {
        return {};
    }
    return std::string(text, got);
}

void write_holder(HANDLE file) {
    // The id, then the rest of the line up to the locked byte, which
    // makes the file long enough to hold it.
    std::string text = lock_holder::line(process_id());
    text.resize(LOCK_OFFSET + 1, '\n');
    DWORD written = 0;
    OVERLAPPED start = at(0);
    // The id is only for messages: a failed write leaves the lock as good.
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, &start);
}

}  // namespace

std::optional<FileLock> FileLock::try_lock(const std::filesystem::path& path, ProcessId& holder) {
    const HANDLE file = open_for_taking(path);
    if (file == INVALID_HANDLE_VALUE) {
        throw std::system_error(windows::last_error(), path.string());
    }
    OVERLAPPED byte = at(LOCK_OFFSET);
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &byte)) {
        const DWORD error = GetLastError();
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
            holder = lock_holder::wait_for([file] { return read_start(file); });
            CloseHandle(file);
            return std::nullopt;
        }
        CloseHandle(file);
        throw std::system_error(static_cast<int>(error), std::system_category(), path.string());
    }
    write_holder(file);
    return FileLock(path, reinterpret_cast<std::intptr_t>(file));
}

FileLock::FileLock(FileLock&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, -1)) {}

FileLock::~FileLock() {
    if (handle_ != -1) {
        // Closing drops the lock; the file stays for the next holder.
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    }
}

bool is_locked(const std::filesystem::path& path) {
    const HANDLE file =
        open_lock_file(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_SHARING_VIOLATION;
    }
    CloseHandle(file);
    return false;
}

}  // namespace olb::os
#endif
