/*
 * Computes SHA-256 with one OpenSSL digest context per object: the constructor starts it, `update`
 * feeds it any number of times and `finish` ends it.
 */
#if !defined(_WIN32)
#include <openssl/evp.h>

#include <stdexcept>

#include "os/sha256.h"

namespace olb::os {

struct Sha256::State {
    EVP_MD_CTX* context = nullptr;
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    state_->context = EVP_MD_CTX_new();
    if (state_->context == nullptr ||
        EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1) {
        // The destructor of `Sha256` does not run after this throw, but `state_` is already built
        // and frees the context.
        throw std::runtime_error("SHA-256 is not available");
    }
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view data) {
    EVP_DigestUpdate(state_->context, data.data(), data.size());
}

std::array<std::uint8_t, 32> Sha256::finish() {
    std::array<std::uint8_t, 32> digest{};
    unsigned int size = 0;
    EVP_DigestFinal_ex(state_->context, digest.data(), &size);
    return digest;
}

}  // namespace olb::os
#endif
