/*
 * Computes SHA-256 digests as hexadecimal text, feeding data piece by piece into one digest object
 * that hex() finishes, so all updates must come before it.
 */
#include "util/sha256.h"

#include <array>
#include <fstream>
#include <stdexcept>

namespace olb::util {

void Sha256::update(std::string_view data) {
    digest_.update(data);
}

std::string Sha256::hex() {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t byte : digest_.finish()) {
        out += HEX[byte >> 4];
        out += HEX[byte & 0xF];
    }
    return out;
}

std::string sha256_hex(std::string_view data) {
    Sha256 digest;
    digest.update(data);
    return digest.hex();
}

std::string sha256_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("Cannot read " + path.string());
    }
    Sha256 digest;
    std::array<char, 1 << 16> buffer{};
    // The last, partly filled read fails but still delivers bytes, which the count test catches.
    while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0) {
        digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
    }
    // End of file and a read error both end the loop; without this test a partial digest would be
    // returned.
    if (in.bad()) {
        throw std::runtime_error("Cannot read " + path.string());
    }
    return digest.hex();
}

}  // namespace olb::util
