/*
 * Checks a cloud backend's key in two steps: a configured key is examined for problems, and a
 * missing one prints setup help before the throw. Other backends return at once.
 */
#include "run/backend_keys.h"

#include <stdexcept>

#include "config/key_check.h"

namespace olb::run {

std::string capitalized_backend_name(std::string_view name) {
    std::string result(name);
    // Only ASCII letters change, whatever the locale: "openAI" becomes "Openai", and digits or
    // dashes stay.
    for (std::size_t i = 0; i < result.size(); ++i) {
        char c = result[i];
        if (i == 0 && c >= 'a' && c <= 'z') {
            result[i] = static_cast<char>(c - 'a' + 'A');
        } else if (i > 0 && c >= 'A' && c <= 'Z') {
            result[i] = static_cast<char>(c - 'A' + 'a');
        }
    }
    return result;
}

void require_backend_key(term::Console& console, const config::Config& config,
                         const std::string& backend, KeyRole role) {
    if (!config::is_cloud_backend(backend)) {
        return;
    }
    if (config::key_configured(config.get_backend_config(backend).api_key)) {
        // A key that cannot go into its header line, named by where it came from.
        if (auto problem = config::key_problem(config, backend)) {
            throw std::invalid_argument(*problem);
        }
        return;
    }
    const std::string name = capitalized_backend_name(backend);
    const bool judge = role == KeyRole::Judge;
    // The name is escaped because print reads square brackets as markup; the exception below
    // carries it plain.
    console.print("[red]Error: " + term::escape(name) + " API key is not configured" +
                  (judge ? " for judge backend" : "") + ".[/]");
    console.print();
    console.print("Please configure it using one of these methods:");
    console.print("  • Run: [cyan]olb-runner config[/]");
    console.print("  • Run: [cyan]olb-runner menu[/] → Configure Backend");
    console.print();
    // The type differs from the one for a malformed key, so a caller can tell the two apart.
    throw std::runtime_error(name + " API key is required" + (judge ? " for judge backend" : ""));
}

}  // namespace olb::run
