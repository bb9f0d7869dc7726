#pragma once
// A byte count for display: "512 B", "1.5 KB", "48.3 MB" (1 KB = 1024 bytes,
// one decimal; MB from 1048576 bytes on). Never throws.
#include <cstdint>
#include <string>

namespace olb::update {

std::string format_size(std::uint64_t size_bytes);

}  // namespace olb::update
