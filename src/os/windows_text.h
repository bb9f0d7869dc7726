#pragma once
// UTF-8 and UTF-16 for the Windows side of this library (its own helper).
#if defined(_WIN32)
#include <string>
#include <string_view>
#include <system_error>

namespace olb::os::windows {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
// The calling thread's last error as an error code of the system category.
std::error_code last_error();

}  // namespace olb::os::windows
#endif
