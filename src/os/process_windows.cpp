#if defined(_WIN32)
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "os/file.h"
#include "os/process.h"
#include "os/windows_text.h"

namespace olb::os {

ProcessId process_id() {
    return static_cast<ProcessId>(GetCurrentProcessId());
}

bool process_exists(ProcessId pid) {
    if (pid <= 0 || pid > 0xFFFFFFFF) {
        return false;
    }
    const HANDLE process =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        // One this process may not look at exists all the same.
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

std::optional<std::filesystem::path> executable_path() {
    std::wstring buffer(32768, L'\0');
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0 || length >= buffer.size()) {
        return std::nullopt;
    }
    buffer.resize(length);
    return std::filesystem::path(buffer);
}

std::error_code replace_executable(const std::filesystem::path& replacement,
                                   const std::filesystem::path& executable,
                                   const std::filesystem::path& previous) {
    remove_file(previous);
    if (const std::error_code error = rename_no_replace(executable, previous)) {
        return error;
    }
    if (const std::error_code error = replace_file(replacement, executable)) {
        rename_no_replace(previous, executable);
        return error;
    }
    return {};
}

void prepare_process() {
    // Text goes out as UTF-8; a console shows it as such.
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
    // Lines end in "\n" on both streams, as on every other system: the C
    // runtime's text mode would write "\r\n" and recode the bytes.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

std::vector<std::string> arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> result;
    result.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        result.push_back(windows::narrow(wide[i]));
    }
    LocalFree(wide);
    return result;
}

}  // namespace olb::os
#endif
