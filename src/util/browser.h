#pragma once
// Opens an address (http://..., file://...) in the user's web browser with
// the system's opener (xdg-open on Linux and other Unix systems, open on
// macOS, the shell's default program on Windows). The opener is started
// directly, without a shell, with the address as its one argument and its
// output silenced; it is not waited for.
// Never throws and never reports: a missing opener or browser is ignored.
#include <filesystem>
#include <string>

namespace olb::util {

void open_in_browser(const std::string& url_or_path);

// "file://" followed by the absolute path, with every byte outside the
// unreserved characters and "/" percent-encoded (blanks, "#", "?" and
// non-ASCII letters survive the trip through the opener). A Windows path
// ("C:/Users/...") becomes "file:///C:/Users/...".
std::string file_url(const std::filesystem::path& absolute_path);

}  // namespace olb::util
