#include <fmt/format.h>

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>

#include "app/commands.h"
#include "config/backend_catalogue.h"
#include "config/config.h"
#include "config/key_check.h"
#include "net/trusted_certificates.h"
#include "present/run_setting_rows.h"
#include "run/judge_choice.h"
#include "run/rejudge.h"
#include "run/resume_command.h"
#include "run/run_benchmark.h"
#include "store/results_db.h"
#include "term/console.h"
#include "util/standard_output.h"

namespace olb::app {
namespace {

constexpr const char* CONFIG_HINT = "Run 'olb-runner config' to set up your API key.";

int fail_check(const std::string& message) {
    auto& err = term::Console::err();
    err.print("[red]" + term::escape(message) + "[/]");
    err.print(CONFIG_HINT);
    return 1;
}

// A key that cannot be sent: the message names where it came from and how
// to mend it, so no hint follows.
int refuse_key(const std::string& problem) {
    term::Console::err().print("[red]" + term::escape("Error: " + problem) + "[/]");
    return 1;
}

bool cloud_key_missing(const config::Config& config, const std::string& backend) {
    return config::is_cloud_backend(backend) &&
           !config::key_configured(config.get_backend_config(backend).api_key);
}

// The keys a run needs, checked before it starts: the Platform API key, the
// model's backend key (`model_backend`, absent when no model is asked) and
// the judge's (when a judge backend is set; the run checks the one it
// chooses). The status to end with when one is missing or cannot be sent.
std::optional<int> refuse_missing_keys(const config::Config& config,
                                       const std::optional<std::string>& model_backend,
                                       const std::optional<std::string>& judge_backend) {
    // The Platform API key is checked for emptiness only, then, as the run
    // sends it, for characters that cannot go into a header line.
    if (!config.platform.api_key || config.platform.api_key->empty()) {
        return fail_check("Error: Platform API key not configured.");
    }
    if (auto problem = config::key_problem(config, "")) {
        return refuse_key(*problem);
    }
    if (model_backend && cloud_key_missing(config, *model_backend)) {
        return fail_check(fmt::format("Error: {} API key not configured.", *model_backend));
    }
    if (model_backend) {
        if (auto problem = config::key_problem(config, *model_backend)) {
            return refuse_key(*problem);
        }
    }
    if (judge_backend && cloud_key_missing(config, *judge_backend)) {
        return fail_check(
            fmt::format("Error: {} API key not configured for judge backend.", *judge_backend));
    }
    if (judge_backend) {
        if (auto problem = config::key_problem(config, *judge_backend)) {
            return refuse_key(*problem);
        }
    }
    return std::nullopt;
}

// The exit status of a run that ended: 0 when it completed or found nothing
// to do, else 1.
int run_status(run::RunOutcome outcome) {
    switch (outcome) {
        case run::RunOutcome::Completed:
        case run::RunOutcome::NothingToAskAgain:
        case run::RunOutcome::NothingToContinue:
            return 0;
        default:
            return 1;
    }
}

// Grades run `request.source_run_id`'s answers again (or continues such a
// re-judging); a source run it refuses is said in one red line. The exit
// status as run_status gives it.
int run_rejudging(const run::RejudgeRequest& request, config::Config config) {
    try {
        return run_status(
            run::rejudge_run(request, std::move(config), term::Console::out(), term::Console::err())
                .outcome);
    } catch (const run::RejudgeRefused& refused) {
        print_error(refused.what());
        return 1;
    }
}

// What `continue N` finds to do, read from the run's row alone.
struct ContinueTarget {
    std::optional<store::TestRun> run;
    std::size_t failed = 0;  // failed answers (a re-judging's: failed judgements)
};

// The run and its failures; nothing when there is no database file (it is
// not created for this) or no such run.
ContinueTarget continue_target(long long run_id) {
    ContinueTarget target;
    if (!std::filesystem::exists(store::default_db_path())) {
        return target;
    }
    store::ResultsDB db;
    target.run = db.get_run(run_id);
    if (target.run) {
        target.failed =
            db.get_failed_question_ids(run_id, target.run->source_run_id.has_value()).size();
    }
    return target;
}

// The address a backend is reached at: a cloud service's own, a local
// server's configured one or its default; empty for an unknown name.
std::string backend_address(const config::Config& config, const std::string& backend) {
    const config::BackendInfo* info = config::find_backend_info(backend);
    if (info == nullptr) {
        return {};
    }
    if (info->local) {
        const auto& base_url = config.get_backend_config(backend).base_url;
        if (base_url && !base_url->empty()) {
            return *base_url;
        }
    }
    return std::string(info->address);
}

// Before the first request: whether a service at one of the addresses
// needs trusted certificates that this system lacks (said in red).
bool certificates_missing(std::initializer_list<std::string> addresses) {
    for (const std::string& address : addresses) {
        if (net::needs_trusted_certificates(address) && !net::system_trusted_certificates()) {
            print_error(std::string(net::NO_TRUSTED_CERTIFICATES));
            return true;
        }
    }
    return false;
}

}  // namespace

int test_command(const TestOptions& options) {
    auto& console = term::Console::out();
    print_header();
    console.print();
    // Standard output that cannot be written (a closed pipe, a full disk)
    // ends the command here, before anything is asked or paid for.
    util::check_standard_output();

    config::Config loaded = config::Config::load();
    present::print_config_warnings(term::Console::err(), loaded);
    const run::RunSettings settings = run::resolve_run_settings(options.request, std::move(loaded));
    const config::Config& config = settings.config;
    const std::string& backend = settings.backend;
    const std::optional<std::string>& judge_backend = settings.judge_backend;

    if (const auto refused = refuse_missing_keys(config, backend, judge_backend)) {
        return *refused;
    }

    if (options.dry_run) {
        // The run would choose the judge backend from the keys and then
        // check its key: so does the dry run.
        if (!judge_backend) {
            const std::string chosen = run::choose_judge_backend(backend, config).backend;
            if (cloud_key_missing(config, chosen)) {
                return fail_check(
                    fmt::format("Error: {} API key not configured for judge backend.", chosen));
            }
            if (auto problem = config::key_problem(config, chosen)) {
                return refuse_key(*problem);
            }
        }
        console.print("[green]✓ Configuration valid[/]");
        console.print("  Model: " + term::escape(settings.model));
        console.print("  Backend: " + term::escape(backend));
        console.print("  Judge Model: " + term::escape(settings.judge_model));
        console.print("  Judge Backend: " + term::escape(judge_backend.value_or("auto-detect")));
        console.print("  Benchmark version: " +
                      term::escape(settings.benchmark_version.value_or("latest")));
        // The run settings in force that are not the defaults, and where
        // each came from.
        const run::RunRequest& request = options.request;
        const bool given[] = {request.concurrency.has_value(), request.retries.has_value(),
                              request.max_consecutive_errors.has_value()};
        const auto rows = present::run_setting_rows(settings.concurrency, settings.retry.retries,
                                                    settings.max_consecutive_errors);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!rows[i].is_default()) {
                console.print(fmt::format("  {}: {} ({})", rows[i].label, rows[i].value,
                                          given[i] ? "option" : "configuration"));
            }
        }
        for (const config::EnvironmentKey& key : config.environment_keys()) {
            console.print("  " + term::escape(key.service) + " key: from environment (" +
                          key.variable + ")");
        }
        return 0;
    }

    const std::string judge_address = backend_address(
        config, judge_backend.value_or(run::choose_judge_backend(backend, config).backend));
    if (certificates_missing(
            {config.platform.url, backend_address(config, backend), judge_address})) {
        return 1;
    }

    // Errors and Ctrl+C propagate to the frame (status 1); the run has
    // printed its own messages and closed its connections. A run stopped by
    // failing services has said so and how to continue.
    return run_status(run::run_benchmark(settings, console, term::Console::err()));
}

int rejudge_command(const run::RejudgeRequest& request) {
    auto& console = term::Console::out();
    print_header();
    console.print();
    util::check_standard_output();

    config::Config config = config::Config::load();
    present::print_config_warnings(term::Console::err(), config);
    // The question set may come from the platform, as for a run; the
    // model's key is not needed, and the judge's is checked by the run.
    if (const auto refused = refuse_missing_keys(config, std::nullopt, std::nullopt)) {
        return *refused;
    }
    // The judge backend, when it is known before the run is read.
    const std::optional<std::string> judge_backend =
        request.judge_backend ? request.judge_backend : config.defaults.judge_backend;
    if (certificates_missing(
            {config.platform.url, judge_backend ? backend_address(config, *judge_backend) : ""})) {
        return 1;
    }
    return run_rejudging(request, std::move(config));
}

namespace {

// What a continued run and a continued re-judging ask alike: that stored
// run and no other, by its judge, with the settings given to `continue`.
template <typename Request>
Request continuing(const store::TestRun& stored, const ContinueOptions& options) {
    Request request;
    request.judge_model = stored.judge_model;
    request.judge_backend = stored.judge_backend;
    request.concurrency = options.concurrency;
    request.retries = options.retries;
    request.max_consecutive_errors = options.max_consecutive_errors;
    request.resume = true;
    request.run_id = stored.id;
    request.retry_errors = options.retry_errors;
    return request;
}

}  // namespace

int continue_command(const ContinueOptions& options) {
    auto& console = term::Console::out();
    print_header();
    console.print();
    util::check_standard_output();

    // Whether there is anything to do is read from the run's row, before
    // any key is checked or anything is sent.
    const ContinueTarget target = continue_target(options.run);
    if (!target.run) {
        print_error(fmt::format("Test run #{} not found.", options.run));
        return 1;
    }
    const store::TestRun& stored = *target.run;
    const bool rejudging = stored.source_run_id.has_value();
    if (stored.completed_at && !options.retry_errors) {
        console.print(run::nothing_to_continue_line(stored.id));
        if (target.failed > 0) {
            const bool one = target.failed == 1;
            console.print(
                fmt::format("[dim]{} of its {} failed; ask {} again with:[/] ", target.failed,
                            rejudging ? "judgements" : "answers (the model's call or the judge's)",
                            one ? "it" : "them") +
                "[cyan]" + term::escape(run::retry_errors_command(stored.id)) + "[/]");
        }
        return 0;
    }
    if (stored.completed_at && target.failed == 0) {
        console.print(run::nothing_to_ask_again_line(stored.id, rejudging));
        return 0;
    }

    config::Config config = config::Config::load();
    present::print_config_warnings(term::Console::err(), config);
    const std::optional<std::string> judge_backend =
        stored.judge_backend && !stored.judge_backend->empty() ? stored.judge_backend
                                                               : config.defaults.judge_backend;
    if (const auto refused = refuse_missing_keys(
            config, rejudging ? std::nullopt : std::optional<std::string>(stored.backend),
            judge_backend)) {
        return *refused;
    }
    const std::string judge_address = backend_address(
        config, judge_backend.value_or(run::choose_judge_backend(stored.backend, config).backend));
    if (certificates_missing({config.platform.url,
                              rejudging ? std::string() : backend_address(config, stored.backend),
                              judge_address})) {
        return 1;
    }

    if (rejudging) {
        auto request = continuing<run::RejudgeRequest>(stored, options);
        request.source_run_id = *stored.source_run_id;
        return run_rejudging(request, std::move(config));
    }
    auto request = continuing<run::RunRequest>(stored, options);
    request.model = stored.model;
    request.backend = stored.backend;
    request.benchmark_version = stored.benchmark_version;
    request.is_draft = stored.is_draft_test;
    return run_status(run::run_benchmark(run::resolve_run_settings(request, std::move(config)),
                                         console, term::Console::err()));
}

}  // namespace olb::app
