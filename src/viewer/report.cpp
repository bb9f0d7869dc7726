/*
 * Produces the HTML report of one run, as a file or on standard output. Both entry points hand
 * produce_report a callback that opens their destination, so reading, writing and committing
 * follow one path. That path gathers the run, and the one it is compared with, from one held
 * snapshot, then streams the page into the writer and commits last. An exception on the way skips
 * the commit.
 */
#include "viewer/report.h"

#include <functional>
#include <stdexcept>

#include "present/run_json.h"
#include "util/files.h"
#include "util/time_format.h"
#include "util/utf8.h"
#include "viewer/report_page.h"
#include "viewer/results_reader.h"

namespace olb::viewer {
namespace {

// `compared` decides whether `verdicts` is filled. The comparison card needs it on both sides, so
// produce_report passes true for both runs when comparing; otherwise the query is skipped.
RunReport read_run(ResultsReader& reader, const std::filesystem::path& db_path, std::int64_t run_id,
                   bool compared) {
    auto run = reader.get_run(run_id);
    if (!run) {
        throw std::invalid_argument("Run " + std::to_string(run_id) + " not found");
    }
    RunReport report;
    report.run = std::move(*run);
    report.state = store::run_state(db_path, report.run);
    report.counts = reader.count_verdicts(run_id);
    // Without a completion time the interval stays empty, and the page leaves its line out.
    if (report.run.completed_at) {
        report.interval = present::run_interval(report.run, reader.tier_tallies(run_id));
    }
    report.usage = reader.run_usage(report.run);
    if (compared) {
        report.verdicts = reader.graded_answers(run_id);
    }
    return report;
}

// Reads the run (and the one compared) first, so that a missing run or
// database fails before the output is opened; then writes the page to
// what `open` gives, reading the responses one at a time.
void produce_report(const std::filesystem::path& db_path, std::int64_t run_id,
                    std::optional<std::int64_t> compare_run_id,
                    const std::function<util::FileWriter()>& open) {
    ResultsReader reader(db_path);
    reader.hold_snapshot();  // the counts and the answers from one state of the file
    // An id of 0 counts as no comparison, just like an absent one, so run 0 is never looked up.
    const bool comparing = compare_run_id && *compare_run_id != 0;
    const RunReport report = read_run(reader, db_path, run_id, comparing);
    std::optional<RunReport> compare;
    if (comparing) {
        compare = read_run(reader, db_path, *compare_run_id, true);
    }
    util::FileWriter out = open();
    write_report_html(
        report, compare,
        [&](const std::function<void(const store::Response&)>& each) {
            // Runs while the page is being written, so the reader must stay open until
            // write_report_html returns.
            reader.for_each_response(run_id, each);
        },
        [&out](std::string_view piece) { out.write(piece); });
    out.commit();
}

}  // namespace

std::filesystem::path generate_report(const std::filesystem::path& db_path, std::int64_t run_id,
                                      const std::filesystem::path& output,
                                      std::optional<std::int64_t> compare_run_id) {
    produce_report(db_path, run_id, compare_run_id, [&] { return util::FileWriter(output); });
    return output;
}

void write_report_to_stdout(const std::filesystem::path& db_path, std::int64_t run_id,
                            std::optional<std::int64_t> compare_run_id) {
    produce_report(db_path, run_id, compare_run_id,
                   [] { return util::FileWriter::standard_output(); });
}

// Only these two characters change: "org/model:7b" becomes "org-model-7b".
std::string safe_model_name(std::string_view model) {
    std::string name(model);
    for (char& c : name) {
        if (c == '/' || c == ':') {
            c = '-';
        }
    }
    return name;
}

std::string default_report_filename(const store::TestRun& run) {
    std::string date;
    if (run.completed_at) {
        // Ten characters are the length of a YYYY-MM-DD date.
        date = std::string(util::take_code_points(*run.completed_at, 10));
    } else {
        date = util::format_stored(util::now_local()).substr(0, 10);
    }
    return "olb-report-" + safe_model_name(run.model) + "-" + date + ".html";
}

}  // namespace olb::viewer
