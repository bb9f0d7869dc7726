/*
 * Finds a header whatever its letter case: the first match wins, and an absent one reads as empty.
 */
#include "net/http_client.h"
#include "util/ascii.h"

namespace olb::net {

std::string Response::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (util::equals_ignoring_case(key, name)) {
            return value;
        }
    }
    return {};
}

}  // namespace olb::net
