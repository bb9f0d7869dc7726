#pragma once
// Helpers shared by the full diagnostics report (full_diagnostics.cpp) and
// the single-test screens (diagnostics.cpp). Internal to the menu.
#include <optional>
#include <string>

#include "config/config.h"
#include "term/console.h"

namespace olb::menu {

// A probe's error as shown, "Unknown error" when it has none.
inline std::string error_text(const std::optional<std::string>& error) {
    return term::escape(error.value_or("Unknown error"));
}

inline bool backend_key_configured(const config::Config& config, const std::string& backend) {
    return config::key_configured(config.get_backend_config(backend).api_key);
}

}  // namespace olb::menu
