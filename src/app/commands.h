#pragma once
// The command handlers the frame calls, one file per command group. Each
// returns the process exit status; errors they do not handle propagate to
// the frame (status 1).
#include <optional>
#include <string>
#include <string_view>

#include "run/rejudge.h"
#include "run/run_settings.h"
#include "term/console.h"
#include "update/manifest.h"

namespace olb::app {

struct TestOptions {
    run::RunRequest request;
    bool dry_run = false;
};

// The run settings `config` saves without its dialogue; absent: not given.
struct ConfigOptions {
    std::optional<int> concurrency;
    std::optional<int> retries;
    std::optional<int> max_consecutive_errors;
    bool any() const { return concurrency || retries || max_consecutive_errors; }
};

struct ResultsOptions {
    std::optional<long long> run;
    long long limit = 10;
    bool json = false;  // the runs (or the run) as JSON on standard output
};

struct ExportOptions {
    std::optional<long long> run;
    std::optional<std::string> output;
};

struct ViewOptions {
    std::optional<long long> run;
    long long port = 8642;
    bool no_browser = false;
};

struct ReportOptions {
    std::optional<long long> run;
    std::optional<std::string> output;
    bool no_browser = false;
    std::optional<long long> compare;
};

struct CompareOptions {
    long long run_a = 0;
    long long run_b = 0;
    bool json = false;  // the comparison as JSON on standard output
    bool all = false;   // every changed question, not only the first 20
};

// `continue N`: the run to continue and the run settings given (absent:
// the configuration's).
struct ContinueOptions {
    long long run = 0;
    std::optional<int> concurrency;
    std::optional<int> retries;
    std::optional<int> max_consecutive_errors;
    bool retry_errors = false;  // ask the run's failed answers again
};

struct UpdateOptions {
    bool check = false;
    bool force = false;
    bool yes = false;  // answers the question, for scripts
};

// test_command.cpp
int test_command(const TestOptions& options);
int rejudge_command(const run::RejudgeRequest& request);
int continue_command(const ContinueOptions& options);
// setup_commands.cpp
int config_command(const ConfigOptions& options);
int versions_command(bool include_drafts, bool json);
// result_commands.cpp
int results_command(const ResultsOptions& options);
int export_command(const ExportOptions& options);
int upload_command(std::optional<long long> run);
int reset_db_command(bool force);
// compare_command.cpp
int compare_command(const CompareOptions& options);
// viewer_commands.cpp
int view_command(const ViewOptions& options);
int report_command(const ReportOptions& options);
// update_command.cpp
int update_command(const UpdateOptions& options);
// The notice of a newer release shown before a command (on standard
// error). Only the standalone executable checks; any failure is ignored
// without a word. Never throws.
void check_for_updates_notification();
// The same check before the menu. On a terminal the newer release is
// returned for the menu to show under its header (its first screen clear
// would wipe anything printed before); otherwise the notice goes to
// standard error as before a command and nothing is returned. Never throws.
std::optional<update::UpdateInfo> check_for_updates_before_menu();

// output.cpp: shared pieces of every command's output.
// The header panel: "Orlenta Benchmark - Runner" and the version. Prints the
// panel only; the caller prints the empty line that follows it.
void print_header(term::Console& console = term::Console::out());
// The header and its empty line, on standard error when standard output
// carries a document alone.
void print_header_block(bool document_on_stdout);
// One red line with the message (escaped: shown literally), on standard error.
void print_error(std::string_view message);
// A document (JSON) on standard output, with a final line break.
void print_document(std::string_view text);
// The placeholder of a command that is not built yet: a red line, status 1.
int not_available(std::string_view command);

}  // namespace olb::app
