#include <fmt/format.h>

#include "app/commands.h"
#include "config/config.h"
#include "run/run_benchmark.h"
#include "term/console.h"

namespace olb::app {
namespace {

constexpr const char* CONFIG_HINT = "Run 'olb-runner config' to set up your API key.";

int fail_check(term::Console& console, const std::string& message) {
    console.print("[red]" + term::escape(message) + "[/]");
    console.print(CONFIG_HINT);
    return 1;
}

}  // namespace

int test_command(const TestOptions& options) {
    auto& console = term::Console::out();
    print_header();
    console.print();

    auto config = config::Config::load();
    std::string backend = options.backend.value_or(config.defaults.backend);
    std::string judge_model = options.judge_model.value_or(config.defaults.judge_model);
    std::optional<std::string> judge_backend =
        options.judge_backend ? options.judge_backend : config.defaults.judge_backend;

    // The Platform API key is checked for emptiness only.
    if (!config.platform.api_key || config.platform.api_key->empty()) {
        return fail_check(console, "Error: Platform API key not configured.");
    }
    if (config::is_cloud_backend(backend) &&
        !config::key_configured(config.get_backend_config(backend).api_key)) {
        return fail_check(console, fmt::format("Error: {} API key not configured.", backend));
    }
    if (judge_backend && config::is_cloud_backend(*judge_backend) &&
        !config::key_configured(config.get_backend_config(*judge_backend).api_key)) {
        return fail_check(
            console,
            fmt::format("Error: {} API key not configured for judge backend.", *judge_backend));
    }

    if (options.dry_run) {
        console.print("[green]✓ Configuration valid[/]");
        console.print("  Model: " + term::escape(options.model));
        console.print("  Backend: " + term::escape(backend));
        console.print("  Judge Model: " + term::escape(judge_model));
        console.print("  Judge Backend: " + term::escape(judge_backend.value_or("auto-detect")));
        console.print("  Benchmark version: " +
                      term::escape(options.benchmark_version.value_or("latest")));
        return 0;
    }

    run::RunOptions run_options;
    run_options.model = options.model;
    run_options.backend = backend;
    run_options.config = std::move(config);
    run_options.benchmark_version = options.benchmark_version;
    run_options.judge_model = judge_model;
    run_options.judge_backend = judge_backend;
    if (options.output) {
        run_options.output_path = *options.output;
    }
    run_options.resume = options.resume;
    // Errors and Ctrl+C propagate to the frame (status 1); the run has
    // printed its own messages and closed its connections.
    run::run_benchmark(run_options, console);
    return 0;
}

}  // namespace olb::app
