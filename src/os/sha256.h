#pragma once
// SHA-256 from the system's cryptography: OpenSSL on POSIX, CNG on Windows.
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace olb::os {

// A digest fed in pieces. Throws std::runtime_error when SHA-256 is not
// available.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(std::string_view data);
    // The digest of everything fed so far; the object is used up.
    std::array<std::uint8_t, 32> finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace olb::os
