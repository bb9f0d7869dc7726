/*
 * Implements file queries, the handle-owning File and the rename and remove steps with Win32
 * calls. A File keeps null for no handle while CreateFileW reports failure as
 * INVALID_HANDLE_VALUE, so as_handle and from_handle translate between the two. The opening
 * functions set their error argument only on failure, and some Win32 codes are turned into generic
 * ones that callers can compare on any system. Replacing a file tries the ordinary move first and
 * a POSIX-style rename after it.
 */
#if defined(_WIN32)
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "os/file.h"
#include "os/windows_text.h"

namespace olb::os {
namespace {

using windows::last_error;

// A closed File thus passes an invalid handle on, and the Win32 call fails instead of acting on
// some other object.
HANDLE as_handle(void* handle) {
    return handle == nullptr ? INVALID_HANDLE_VALUE : static_cast<HANDLE>(handle);
}

void* from_handle(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

// Sharing delete lets others rename or delete the file while it is open here;
// rename_over_open_file depends on holders that allow it.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

FileKind kind_of_handle(HANDLE handle) {
    switch (GetFileType(handle)) {
        case FILE_TYPE_DISK: {
            BY_HANDLE_FILE_INFORMATION info{};
            // If the information cannot be read, a disk handle still counts as a regular file.
            if (GetFileInformationByHandle(handle, &info) &&
                (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                return FileKind::Directory;
            }
            return FileKind::Regular;
        }
        // Windows reports sockets as pipes too, so a socket comes back as Fifo.
        case FILE_TYPE_PIPE:
            return FileKind::Fifo;
        case FILE_TYPE_CHAR:
            return FileKind::Device;
        // GetFileType also gives the unknown type when it fails, so an invalid handle ends here.
        default:
            return FileKind::Missing;
    }
}

// A name that Windows does not accept cannot exist, so it counts as missing as well. Makes no
// Win32 call, so callers can still read the same last error afterwards.
bool is_missing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_INVALID_NAME;
}

}  // namespace

FileStatus file_status(const std::filesystem::path& path) {
    FileStatus status;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (!is_missing(GetLastError())) {
            status.error = last_error();
        }
        return status;
    }
    // The attributes settle this case without opening anything.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        status.kind = FileKind::Directory;
        return status;
    }
    // Devices ("NUL", "CON") and pipes are told apart by an open handle.
    const HANDLE handle = CreateFileW(path.c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // The attributes have shown that the name exists, so a file that cannot be opened is taken for
    // a regular one and not reported as an error.
    if (handle == INVALID_HANDLE_VALUE) {
        status.kind = FileKind::Regular;
        return status;
    }
    status.kind = kind_of_handle(handle);
    CloseHandle(handle);
    return status;
}

bool is_symlink(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // Tests for any reparse point, so junctions count as well as symbolic links. The attributes
    // are those of the link, not of its target.
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
    // Asking for no access is enough to read the identity. Directories can be opened only with
    // FILE_FLAG_BACKUP_SEMANTICS, and links are followed to their target.
    const HANDLE handle = CreateFileW(path.c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (!known) {
        return std::nullopt;
    }
    // The index comes in two 32-bit halves: high 0x00020000 and low 0x0000001A give
    // 0x000200000000001A. The cast must come before the shift, since shifting a 32-bit value by 32
    // is undefined. The index is unique only within a volume, hence the serial number.
    return FileIdentity{
        info.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool is_writable_directory(const std::filesystem::path& dir) {
    // Neither the attributes nor the access rights tell a read-only volume:
    // a file made there (and gone when closed) does.
    const DWORD attributes = GetFileAttributesW(dir.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return false;
    }
    // Only a taken name is worth another try; any other failure means no. When all 16 names are
    // taken, the answer is no as well.
    for (unsigned attempt = 0; attempt < 16; ++attempt) {
        // The process id keeps concurrent processes apart: process 4120 tries
        // ".olb-write-probe-4120-0", then the same name ending in "-1".
        const std::filesystem::path probe =
            dir / (".olb-write-probe-" + std::to_string(GetCurrentProcessId()) + "-" +
                   std::to_string(attempt));
        // CREATE_NEW never opens a file that is already there, so the deletion on close can only
        // hit the probe itself.
        const HANDLE file =
            CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) {
            return false;
        }
    }
    return false;
}

// The null left behind makes the other object's destructor do nothing.
File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        // Releases the handle held so far, which would otherwise leak when overwritten.
        close();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

File::~File() {
    close();
}

File File::open_for_reading(const std::filesystem::path& path, std::error_code& error) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open here and gives an error.
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = last_error();
    }
    return File(from_handle(handle));
}

// The permission bits are ignored: the new file gets the default security of its directory.
File File::create_new(const std::filesystem::path& path, unsigned, std::error_code& error) {
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, SHARE_ALL, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // The generic code lets a caller test for a taken name in the same way as with the EEXIST
        // of POSIX.
        error = GetLastError() == ERROR_FILE_EXISTS ? std::make_error_code(std::errc::file_exists)
                                                    : last_error();
    }
    return File(from_handle(handle));
}

File File::open_for_writing(const std::filesystem::path& path, unsigned, bool must_exist,
                            std::error_code& error) {
    const HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_WRITE, SHARE_ALL, nullptr,
                    must_exist ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = last_error();
    }
    return File(from_handle(handle));
}

bool File::is_open() const {
    return handle_ != nullptr;
}

FileKind File::kind() const {
    return kind_of_handle(as_handle(handle_));
}

std::optional<std::size_t> File::read(char* data, std::size_t size, std::error_code& error) {
    DWORD got = 0;
    // ReadFile counts in 32 bits, so one call is capped at 1 GiB and the caller asks again for the
    // rest. Without the cap, a size of exactly 4 GiB would be cast to 0 and the result would look
    // like the end of the file.
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!ReadFile(as_handle(handle_), data, wanted, &got, nullptr)) {
        // The writer closing its end of a pipe is the normal end of input, given as 0 like the end
        // of a file.
        if (GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_HANDLE_EOF) {
            return 0;
        }
        error = last_error();
        return std::nullopt;
    }
    return got;
}

std::optional<std::size_t> File::read_at(char* data, std::size_t size, std::uint64_t offset,
                                         std::error_code& error) {
    OVERLAPPED at{};
    // The offset goes in as two halves: 0x100000010 becomes Offset 0x10 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!ReadFile(as_handle(handle_), data, wanted, &got, &at)) {
        // With an explicit offset, a read at or past the end fails with this code instead of
        // succeeding with no bytes.
        if (GetLastError() == ERROR_HANDLE_EOF) {
            return 0;
        }
        error = last_error();
        return std::nullopt;
    }
    return got;
}

std::optional<std::size_t> File::write(const char* data, std::size_t size, std::error_code& error) {
    DWORD written = 0;
    // Capped as in read, so the returned count can be less than `size` and the caller must write
    // the rest.
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!WriteFile(as_handle(handle_), data, wanted, &written, nullptr)) {
        // A full disk gets the generic code, so callers can recognise it without knowing Win32
        // numbers.
        error = GetLastError() == ERROR_DISK_FULL
                    ? std::make_error_code(std::errc::no_space_on_device)
                    : last_error();
        return std::nullopt;
    }
    return written;
}

bool File::write_at(const char* data, std::size_t size, std::uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD written = 0;
    // A partial write is a failure here, and the caller learns no reason.
    return WriteFile(as_handle(handle_), data, static_cast<DWORD>(size), &written, &at) &&
           written == size;
}

std::error_code File::sync() {
    // A pipe or a console has nothing to flush to disk.
    if (GetFileType(as_handle(handle_)) != FILE_TYPE_DISK) {
        return {};
    }
    // Flushing needs write access, so a disk file from open_for_reading gets an error here.
    return FlushFileBuffers(as_handle(handle_)) ? std::error_code() : last_error();
}

std::error_code File::set_permissions(unsigned) {
    // Reports success without changing anything, so shared callers need no special case for
    // Windows.
    return {};
}

std::error_code File::copy_times_from(const std::filesystem::path& source) {
    // Reading the times needs only access to the attributes, not to the contents.
    const HANDLE from = CreateFileW(source.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (from == INVALID_HANDLE_VALUE) {
        return last_error();
    }
    FILETIME created{};
    FILETIME accessed{};
    FILETIME modified{};
    const bool read = GetFileTime(from, &created, &accessed, &modified) != 0;
    // Taken before CloseHandle, which may overwrite the last error.
    const std::error_code error = read ? std::error_code() : last_error();
    CloseHandle(from);
    if (!read) {
        return error;
    }
    // The null leaves the creation time as it is; only the access and modification times are
    // copied.
    return SetFileTime(as_handle(handle_), nullptr, &accessed, &modified) ? std::error_code()
                                                                          : last_error();
}

std::optional<FileIdentity> File::identity() const {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(as_handle(handle_), &info)) {
        return std::nullopt;
    }
    return FileIdentity{
        info.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

std::error_code File::close() {
    // Cleared first, so a second close or the destructor finds nothing to close, even if
    // CloseHandle fails.
    void* handle = std::exchange(handle_, nullptr);
    if (handle == nullptr) {
        return {};
    }
    return CloseHandle(static_cast<HANDLE>(handle)) ? std::error_code() : last_error();
}

std::error_code rename_no_replace(const std::filesystem::path& from,
                                  const std::filesystem::path& to) {
    // Without MOVEFILE_REPLACE_EXISTING a taken name makes the move fail, and without
    // MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
        return {};
    }
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
        return std::make_error_code(std::errc::file_exists);
    }
    return {static_cast<int>(error), std::system_category()};
}

namespace {

// Windows 10 renames over a file that others have open (sharing delete, as
// File::open_for_reading does) when asked for POSIX semantics, which
// MoveFileEx does not ask for.
bool rename_over_open_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    constexpr DWORD REPLACE_IF_EXISTS = 0x1;
    constexpr DWORD POSIX_SEMANTICS = 0x2;
    std::error_code ignored;
    // With no root directory given below, the target must stand on its own, hence the absolute
    // path. Passing `ignored` picks the overload that reports errors without throwing.
    const std::wstring target = std::filesystem::absolute(to, ignored).wstring();
    // Renaming through a handle needs DELETE access to the source.
    const HANDLE file = CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, SHARE_ALL, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const std::size_t name_bytes = target.size() * sizeof(wchar_t);
    // The structure already holds one character of the name, so the zeroed buffer keeps room for a
    // terminator. For "C:\a.txt", 8 characters add 16 bytes.
    std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    const DWORD flags = REPLACE_IF_EXISTS | POSIX_SEMANTICS;
    std::memcpy(buffer.data(), &flags, sizeof flags);  // the Flags member of FileRenameInfoEx
    info->RootDirectory = nullptr;
    // Counted in bytes, not characters, and without the terminator.
    info->FileNameLength = static_cast<DWORD>(name_bytes);
    std::memcpy(info->FileName, target.data(), name_bytes);
    // FileRenameInfoEx (Windows 10 1607), by its number: the headers name it
    // only for a newer _WIN32_WINNT than the program needs otherwise.
    constexpr auto RENAME_INFO_EX = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
    const bool renamed = SetFileInformationByHandle(file, RENAME_INFO_EX, info,
                                                    static_cast<DWORD>(buffer.size())) != 0;
    CloseHandle(file);
    return renamed;
}

}  // namespace

std::error_code replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return {};
    }
    // Saved before the second attempt overwrites it; if that fails too, the caller gets the reason
    // the ordinary move failed.
    const std::error_code error = last_error();
    if (rename_over_open_file(from, to)) {
        return {};
    }
    return error;
}

std::error_code remove_file(const std::filesystem::path& path) {
    // A file that is already gone counts as removed.
    if (!DeleteFileW(path.c_str()) && !is_missing(GetLastError())) {
        return last_error();
    }
    return {};
}

}  // namespace olb::os
#endif
