#pragma once
// The HTML report of one run: a self-contained file read from the results
// database with the viewer's own SQL, opened straight from disk.
//
// `generate_report` throws std::invalid_argument "Run {id} not found" when
// the run (or the comparison run) does not exist, before the output is
// opened; database errors (SQLite::Exception) and file errors
// (std::runtime_error) pass through, and a file left unfinished is never
// put in place. The connection is always closed. The page is written as it
// is produced (the responses read one at a time), never held whole.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "store/results_db.h"

namespace olb::viewer {

// Writes the report of `run_id` to `output` (relative to the current
// directory; an existing file is replaced) and returns `output`. A
// `compare_run_id` other than 0 adds a side-by-side comparison with that run.
std::filesystem::path generate_report(const std::filesystem::path& db_path, std::int64_t run_id,
                                      const std::filesystem::path& output,
                                      std::optional<std::int64_t> compare_run_id = std::nullopt);

// The same page written to standard output.
void write_report_to_stdout(const std::filesystem::path& db_path, std::int64_t run_id,
                            std::optional<std::int64_t> compare_run_id = std::nullopt);

// The model with every "/" and ":" replaced by "-".
std::string safe_model_name(std::string_view model);

// "olb-report-{safe model}-{date}.html": the completion date, or today's
// local date for an incomplete run.
std::string default_report_filename(const store::TestRun& run);

}  // namespace olb::viewer
