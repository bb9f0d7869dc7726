#pragma once
// The submission document of a stored run: the run's settings, a score
// summary with the fixed tier weights, every response, and metadata with a
// SHA-256 checksum over the responses. Reads the store and changes nothing.
//
// export_run throws std::invalid_argument "Test run #{id} not found" for an
// unknown run, std::runtime_error for an unreadable completion time, and
// lets database errors through unchanged.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/results_db.h"

namespace olb::store {

inline constexpr std::string_view EXPORT_FORMAT_VERSION = "1.0";
inline constexpr std::string_view EXPORT_SOURCE = "cli_runner";

// The document as pretty-printed JSON text (non-ASCII escaped, no final line break).
std::string export_run(ResultsDB& db, std::int64_t run_id);

// The checksum text of a run's responses: the compact, member-sorted JSON
// array that `benchmark_checksum` digests.
std::string responses_checksum_text(const std::vector<Response>& responses);

}  // namespace olb::store
