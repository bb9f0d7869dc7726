#pragma once
// SHA-256 digests as 64 lower-case hexadecimal digits.
// `sha256_file` throws std::runtime_error when the file cannot be read.
#include <filesystem>
#include <string>
#include <string_view>

#include "os/sha256.h"

namespace olb::util {

// A digest fed in pieces. Throws std::runtime_error when SHA-256 is not
// available.
class Sha256 {
  public:
    void update(std::string_view data);
    // The digest of everything fed so far; the object is used up.
    std::string hex();

  private:
    os::Sha256 digest_;
};

std::string sha256_hex(std::string_view data);
std::string sha256_file(const std::filesystem::path& path);

}  // namespace olb::util
