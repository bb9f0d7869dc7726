#pragma once
// The name of this system's entry in the update manifest, such as
// "linux-x64" or "macos-arm64". Never throws.
#include <string>
#include <string_view>

namespace olb::update {

// The key of the running system.
std::string get_platform_key();

// The key for an operating-system name and a processor name (either case):
// darwin gives macos-arm64 or macos-x64, linux gives linux-arm64 (aarch64)
// or linux-x64, windows gives windows-x64, any other system
// "<system>-<machine>" in lower case.
std::string platform_key_for(std::string_view system, std::string_view machine);

}  // namespace olb::update
