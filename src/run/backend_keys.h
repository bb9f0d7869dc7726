#pragma once
// The API-key checks of a run: the model's and the judge's cloud backends
// must have a usable key before the run starts. A missing key prints the
// key block (what is missing and how to configure it) and throws
// std::runtime_error "{Name} API key is required" (with " for judge
// backend" for the judge); a key holding a control character throws
// std::invalid_argument with the message of config::key_problem, which
// names where the key came from.
#include <string>
#include <string_view>

#include "config/config.h"
#include "term/console.h"

namespace olb::run {

// The backend name with its first letter in upper case and the rest in
// lower case: "openrouter" -> "Openrouter".
std::string capitalized_backend_name(std::string_view name);

enum class KeyRole { Model, Judge };

// Does nothing for a backend that needs no key or has a usable one.
void require_backend_key(term::Console& console, const config::Config& config,
                         const std::string& backend, KeyRole role);

}  // namespace olb::run
