#if defined(_WIN32)
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include "os/browser.h"
#include "os/windows_text.h"

namespace olb::os {

void open_in_browser(const std::string& url_or_path) {
    // The shell opens the address with the user's default program and
    // returns without waiting for it.
    ShellExecuteW(nullptr, L"open", windows::widen(url_or_path).c_str(), nullptr, nullptr,
                  SW_SHOWNORMAL);
}

}  // namespace olb::os
#endif
