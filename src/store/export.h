#pragma once
// The submission document of a stored run: the run's settings, a score
// summary with the fixed tier weights, every response, and metadata with a
// SHA-256 checksum over the responses. Reads the store (in one read
// transaction) and changes nothing.
//
// Both forms throw std::invalid_argument "Test run #{id} not found" for an
// unknown run and std::runtime_error for an unreadable completion time,
// before any piece is written; database errors pass through unchanged (also
// after some pieces were written: a caller writing a file discards it).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "store/results_db.h"

namespace olb::store {

inline constexpr std::string_view EXPORT_FORMAT_VERSION = "1.0";
inline constexpr std::string_view EXPORT_SOURCE = "cli_runner";

// Receives a document piece by piece, in order.
using TextSink = std::function<void(std::string_view)>;

// The document as pretty-printed JSON text (non-ASCII escaped, no final line
// break), handed to `sink` as it is produced: one piece per answer, read
// one at a time, so a large run is never held whole (nor its checksum text,
// which is digested as it goes).
void write_export(ResultsDB& db, std::int64_t run_id, const TextSink& sink);

// The same document as one text.
std::string export_run(ResultsDB& db, std::int64_t run_id);

// Whether the run holds an answer to export; the `export` command and the
// menu's export refuse a run without one ("Test run #{id} has no answers;
// nothing to export.").
bool has_answers_to_export(ResultsDB& db, std::int64_t run_id);
std::string no_answers_to_export(std::int64_t run_id);

// The checksum text of a run's responses: the compact, member-sorted JSON
// array that `benchmark_checksum` digests.
std::string responses_checksum_text(const std::vector<Response>& responses);

}  // namespace olb::store
