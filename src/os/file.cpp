/*
 * Drives write until nothing is left: each pass drops the bytes taken, an interrupted one retries
 * the same bytes, and empty data succeeds without a call.
 */
#include "os/file.h"

namespace olb::os {

std::error_code File::write_all(std::string_view data) {
    while (!data.empty()) {
        std::error_code error;
        const std::optional<std::size_t> written = write(data.data(), data.size(), error);
        if (!written) {
            if (error == std::errc::interrupted) {
                continue;
            }
            return error;
        }
        data.remove_prefix(*written);
    }
    return {};
}

}  // namespace olb::os
