#pragma once
// The golden files of the tests (tests/data/golden): outputs kept from a
// known-good build, compared byte for byte.
#include <stdexcept>
#include <string>

#include "util/files.h"

namespace olb::fakes {

// The file's text; throws std::runtime_error when it is missing.
inline std::string golden(const std::string& name) {
    auto text = util::read_file(std::string(OLB_TEST_DATA_DIR) + "/golden/" + name);
    if (!text) {
        throw std::runtime_error("missing golden file " + name);
    }
    return *text;
}

}  // namespace olb::fakes
