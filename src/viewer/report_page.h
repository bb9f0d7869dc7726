#pragma once
// The HTML report's page text: one self-contained document (styles, the
// chart library and the data inline) built from the report template.
// Every stored text is HTML-escaped where it enters markup, and the data
// constants `RUN` and `RESPONSES` are JSON with every "<" escaped.
// Throws std::logic_error only when the embedded template is broken.
#include <optional>
#include <string>
#include <vector>

#include "store/results_db.h"
#include "viewer/results_reader.h"

namespace olb::viewer {

// One run as the report reads it.
struct RunReport {
    store::TestRun run;
    VerdictCounts counts;
    std::vector<store::Response> responses;  // ordered by tier, then id
};

// The page of `report`; with `compare`, a card setting the two runs' scores,
// counts and differing verdicts side by side.
std::string build_report_html(const RunReport& report, const std::optional<RunReport>& compare);

// "83.3", or "-" when absent (a score of 0 reads "0.0").
std::string score_display(const std::optional<double>& score);

}  // namespace olb::viewer
