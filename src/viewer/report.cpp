#include "viewer/report.h"

#include <stdexcept>

#include "util/files.h"
#include "util/time_format.h"
#include "util/utf8.h"
#include "viewer/report_page.h"
#include "viewer/results_reader.h"

namespace olb::viewer {
namespace {

RunReport read_run(ResultsReader& reader, std::int64_t run_id) {
    auto run = reader.get_run(run_id);
    if (!run) {
        throw std::invalid_argument("Run " + std::to_string(run_id) + " not found");
    }
    RunReport report;
    report.run = std::move(*run);
    report.counts = reader.count_verdicts(run_id);
    report.responses = reader.all_responses(run_id);
    return report;
}

}  // namespace

std::filesystem::path generate_report(const std::filesystem::path& db_path, std::int64_t run_id,
                                      const std::filesystem::path& output,
                                      std::optional<std::int64_t> compare_run_id) {
    std::string page;
    {
        ResultsReader reader(db_path);
        reader.hold_snapshot();  // the counts and the answers from one state of the file
        const RunReport report = read_run(reader, run_id);
        std::optional<RunReport> compare;
        if (compare_run_id && *compare_run_id != 0) {
            compare = read_run(reader, *compare_run_id);
        }
        page = build_report_html(report, compare);
    }
    util::write_file_atomic(output, page);
    return output;
}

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
        date = std::string(util::take_code_points(*run.completed_at, 10));
    } else {
        date = util::format_stored(util::now_local()).substr(0, 10);
    }
    return "olb-report-" + safe_model_name(run.model) + "-" + date + ".html";
}

}  // namespace olb::viewer
