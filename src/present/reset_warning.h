#pragma once
// The warning both front ends show before the results database is reset.
#include <filesystem>

#include "term/console.h"

namespace olb::present {

// Prints a red panel saying what a reset deletes (how many runs the
// database at `database` holds, how many of them completed, every response
// and score) and where the file is, then an empty line. A file that cannot
// be read is no error: then only where it is, as a dim line. The database
// is closed again before this returns.
void print_reset_warning(term::Console& console, const std::filesystem::path& database);

}  // namespace olb::present
