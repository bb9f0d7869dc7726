#pragma once
// How the menu screens show a benchmark version's status. Never throws.
#include <optional>
#include <string>

namespace olb::menu {

// The status as markup: "⭐ Current" green, "🔨 Draft" yellow, "🔒 Locked"
// blue, "📦 Archived" dim; any other status as its own (escaped) text, and
// empty when absent.
std::string styled_status(const std::optional<std::string>& status);

}  // namespace olb::menu
