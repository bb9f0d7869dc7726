#pragma once
// Opens a web address or a file in the user's browser, without waiting for
// it: xdg-open on Linux, open on macOS, the shell's default on Windows.
// Never throws: whether a browser came up cannot be told.
#include <string>

namespace olb::os {

void open_in_browser(const std::string& url_or_path);

}  // namespace olb::os
