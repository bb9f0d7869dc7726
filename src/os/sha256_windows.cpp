/*
 * Computes SHA-256 with CNG: each object owns one hash handle, made from a provider that all
 * objects share, then fed by `update` and ended by `finish`.
 */
#if defined(_WIN32)
#include <windows.h>
// After windows.h, whose types it uses.
#include <bcrypt.h>

#include <stdexcept>

#include "os/sha256.h"

namespace olb::os {

struct Sha256::State {
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~State() {
        if (hash != nullptr) {
            BCryptDestroyHash(hash);
        }
    }
};

namespace {

// The algorithm provider, opened once and kept for the life of the process.
BCRYPT_ALG_HANDLE provider() {
    // Threads arriving together still open it once. A failed open is kept as null, so every later
    // constructor throws without trying again.
    static const BCRYPT_ALG_HANDLE handle = [] {
        BCRYPT_ALG_HANDLE opened = nullptr;
        return BCRYPT_SUCCESS(
                   BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0))
                   ? opened
                   : nullptr;
    }();
    return handle;
}

}  // namespace

Sha256::Sha256() : state_(std::make_unique<State>()) {
    if (provider() == nullptr ||
        !BCRYPT_SUCCESS(BCryptCreateHash(provider(), &state_->hash, nullptr, 0, nullptr, 0, 0))) {
        throw std::runtime_error("SHA-256 is not available");
    }
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view data) {
    // BCryptHashData takes its length as a 32-bit ULONG, so longer input goes in pieces of 1 GiB:
    // 2.5 GiB makes calls of 1, 1 and 0.5 GiB.
    constexpr std::size_t PIECE = 1u << 30;
    while (!data.empty()) {
        const std::size_t size = data.size() < PIECE ? data.size() : PIECE;
        BCryptHashData(state_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())),
                       static_cast<ULONG>(size), 0);
        data.remove_prefix(size);
    }
}

std::array<std::uint8_t, 32> Sha256::finish() {
    std::array<std::uint8_t, 32> digest{};
    BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
    return digest;
}

}  // namespace olb::os
#endif
