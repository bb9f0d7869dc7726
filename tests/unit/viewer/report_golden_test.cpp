// The report of a stored fixture compared with a second run, written as it
// is produced, against the page kept in tests/data/golden (made before the
// report was streamed), the inline chart library cut out of both.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <string>

#include "fakes/golden.h"
#include "fakes/process.h"
#include "store/results_db.h"
#include "util/files.h"
#include "viewer/assets.h"
#include "viewer/report.h"

namespace olb::viewer {
namespace {

using fakes::golden;

TEST(ReportGolden, TheStreamedPageIsThePageOfBefore) {
    fakes::TempDir dir;
    const auto db_path = dir.path() / "results.db";
    store::ResultsDB db(db_path);
    SQLite::Database(db_path, SQLite::OPEN_READWRITE).exec(golden("stored_runs.sql"));

    const auto output = dir.path() / "report.html";
    generate_report(db_path, 1, output, 2);
    std::string page = util::read_file(output).value_or("");
    const std::string library(chart_js_asset());
    const auto at = page.find(library);
    ASSERT_NE(at, std::string::npos);
    page.replace(at, library.size(), "[chart library]");
    EXPECT_EQ(page, golden("report_run1_compare2.html"));
}

}  // namespace
}  // namespace olb::viewer
