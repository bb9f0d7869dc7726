#pragma once
// The HTML report's page text: one self-contained document (styles, the
// chart library and the data inline) built from the report template and
// handed out in pieces: the responses are read and written one at a time.
// Every stored text is HTML-escaped where it enters markup, and the data
// constants `RUN` and `RESPONSES` are JSON with every "<" escaped.
// Throws std::logic_error only when the embedded template is broken.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "present/run_json.h"
#include "store/results_db.h"
#include "store/run_state.h"
#include "store/run_usage.h"
#include "viewer/results_reader.h"

namespace olb::viewer {

// One run as the report reads it.
struct RunReport {
    store::TestRun run;
    // Whether it was being written when the report was made.
    store::RunState state = store::RunState::Complete;
    present::VerdictCounts counts;
    // The 95% interval of its score (present::run_interval), if any.
    std::optional<scoring::Interval> interval;
    // Its tokens and times (store::read_run_usage).
    store::RunUsage usage;
    // Only when two runs are compared: question id, tier, verdict and
    // whether the judgement failed of every answer, ordered by tier, then id.
    std::vector<scoring::GradedAnswer> verdicts;
};

// Receives the page piece by piece, in order.
using PageSink = std::function<void(std::string_view)>;
// Hands every response of the report's run, ordered by tier, then id, to
// the callback it is given.
using ResponseSource = std::function<void(const std::function<void(const store::Response&)>&)>;

// The page of `report` with the responses from `responses`; with `compare`,
// a card setting the two runs' scores, counts and differing verdicts side
// by side (both runs' `verdicts` read).
void write_report_html(const RunReport& report, const std::optional<RunReport>& compare,
                       const ResponseSource& responses, const PageSink& sink);

// "83.3", or "-" when absent (a score of 0 reads "0.0").
std::string score_display(const std::optional<double>& score);

}  // namespace olb::viewer
