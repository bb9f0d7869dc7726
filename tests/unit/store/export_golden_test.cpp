// The export of a stored fixture, written to a file as it is produced,
// against the document kept in tests/data/golden (made before the export
// was streamed): every byte but the export time must match.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "fakes/golden.h"
#include "fakes/process.h"
#include "store/export.h"
#include "support/scoped_time_zone.h"
#include "util/files.h"

namespace olb::store {
namespace {

using fakes::golden;

std::string without_timestamp(const std::string& document) {
    static const std::regex TIMESTAMP(
        R"("timestamp": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?Z")");
    EXPECT_TRUE(std::regex_search(document, TIMESTAMP));
    return std::regex_replace(document, TIMESTAMP, R"("timestamp": "T")");
}

TEST(ExportGolden, TheStreamedFileIsTheDocumentOfBefore) {
    const support::ScopedTimeZone zone("UTC0");

    fakes::TempDir dir;
    ResultsDB db(dir.path() / "results.db");
    SQLite::Database(db.path(), SQLite::OPEN_READWRITE).exec(golden("stored_runs.sql"));

    const auto path = dir.path() / "out.json";
    {
        util::FileWriter out(path);
        write_export(db, 1, [&out](std::string_view piece) { out.write(piece); });
        out.commit();
    }
    const std::string written = without_timestamp(util::read_file(path).value_or(""));
    EXPECT_EQ(written, golden("export_run1.json"));
    EXPECT_EQ(without_timestamp(export_run(db, 1)), written);
}

}  // namespace
}  // namespace olb::store
