/*
 * Hands addresses to the os layer's opener and builds the file URLs that such an opener can take.
 */
#include "util/browser.h"

#include "os/browser.h"

namespace olb::util {

void open_in_browser(const std::string& url_or_path) {
    os::open_in_browser(url_or_path);
}

std::string file_url(const std::filesystem::path& absolute_path) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string url = "file://";
    // The generic form has "/" as separator on Windows too, which the loop below leaves unencoded.
    const std::string path = absolute_path.generic_string();
    // A drive letter's path gets the slash that starts the URL's path, and
    // keeps its colon.
    const bool drive = path.size() >= 2 && path[1] == ':';
    if (drive) {
        url += '/';
    }
    for (std::size_t i = 0; i < path.size(); ++i) {
        // Unsigned, so that the shift below gives an index from 0 to 15 for bytes above 0x7F as
        // well: 0xC3 becomes "%C3", a blank "%20".
        const unsigned char c = static_cast<unsigned char>(path[i]);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                           c == '/' || (drive && i == 1);
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += HEX[c >> 4];
            url += HEX[c & 0x0F];
        }
    }
    return url;
}

}  // namespace olb::util
