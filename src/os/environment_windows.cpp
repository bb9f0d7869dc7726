/*
 * Answers from Windows calls, converting variable names, values and path text between UTF-8 and
 * UTF-16 at the boundary.
 */
#if defined(_WIN32)
#include <windows.h>
// After windows.h, whose types it uses.
#include <shlobj.h>

#include <cstdlib>

#include "os/environment.h"
#include "os/windows_text.h"

namespace olb::os {

std::optional<std::string> environment_variable(const std::string& name) {
    const wchar_t* value = _wgetenv(windows::widen(name).c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    return windows::narrow(value);
}

std::filesystem::path path_from_utf8(const std::string& text) {
    return std::filesystem::path(windows::widen(text));
}

std::optional<std::filesystem::path> account_home_directory() {
    PWSTR profile = nullptr;
    if (SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &profile) != S_OK) {
        // The pointer must be freed even when the call failed; CoTaskMemFree accepts null.
        CoTaskMemFree(profile);
        return std::nullopt;
    }
    // The path takes its own copy before the system's memory is released.
    std::filesystem::path home(profile);
    CoTaskMemFree(profile);
    return home;
}

SystemName system_name() {
    SYSTEM_INFO info{};
    // A 32-bit process on x64 Windows still gets AMD64 here, where GetSystemInfo would report x86.
    GetNativeSystemInfo(&info);
    switch (info.wProcessorArchitecture) {
        case PROCESSOR_ARCHITECTURE_ARM64:
            return {"windows", "arm64"};
        case PROCESSOR_ARCHITECTURE_AMD64:
            return {"windows", "x86_64"};
        default:
            return {"windows", "unknown"};
    }
}

}  // namespace olb::os
#endif
