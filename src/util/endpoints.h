#pragma once
// Web addresses the program uses by default. Tests point clients elsewhere
// through constructor arguments or the configuration, never by changing these.
#include <string_view>

namespace olb::util {

// The benchmark platform's runner API (default of `platform.url`).
inline constexpr std::string_view PLATFORM_API_URL = "https://api.orlenta-benchmark.org";
// The platform's web pages shown to the user.
inline constexpr std::string_view PLATFORM_WEBSITE_URL = "https://orlenta-benchmark.org";
inline constexpr std::string_view PLATFORM_DASHBOARD_URL =
    "https://orlenta-benchmark.org/dashboard";
inline constexpr std::string_view PLATFORM_SUBMIT_URL = "https://orlenta-benchmark.org/submit";
inline constexpr std::string_view PLATFORM_LEADERBOARD_URL =
    "https://orlenta-benchmark.org/leaderboard";
inline constexpr std::string_view PLATFORM_DOCS_URL = "https://orlenta-benchmark.org/docs";
inline constexpr std::string_view PLATFORM_RUNNER_DOCS_URL =
    "https://orlenta-benchmark.org/docs/runner";
// Where the web site tells how to get the runner's source code.
inline constexpr std::string_view PLATFORM_SOURCE_URL = "https://orlenta-benchmark.org/source";
// The self-update, on the same web site: the update-check endpoint (tried
// first), the static manifest (tried second) and the runner download page
// shown for a manual download.
inline constexpr std::string_view DEFAULT_UPDATE_URL =
    "https://orlenta-benchmark.org/api/runner/latest";
inline constexpr std::string_view FALLBACK_MANIFEST_URL =
    "https://orlenta-benchmark.org/downloads/manifest.json";
inline constexpr std::string_view RUNNER_DOWNLOAD_URL = "https://orlenta-benchmark.org/downloads";

// Cloud model services.
inline constexpr std::string_view OPENROUTER_API_URL = "https://openrouter.ai/api/v1";
inline constexpr std::string_view OPENAI_API_URL = "https://api.openai.com/v1";
inline constexpr std::string_view ANTHROPIC_API_URL = "https://api.anthropic.com";
// Where users of the cloud services create their API keys.
inline constexpr std::string_view OPENROUTER_KEYS_URL = "https://openrouter.ai/keys";
inline constexpr std::string_view OPENAI_KEYS_URL = "https://platform.openai.com/api-keys";
inline constexpr std::string_view ANTHROPIC_KEYS_URL =
    "https://console.anthropic.com/settings/keys";

// Local model servers' built-in addresses.
inline constexpr std::string_view LMSTUDIO_DEFAULT_URL = "http://localhost:1234/v1";
inline constexpr std::string_view OLLAMA_DEFAULT_URL = "http://localhost:11434";
// The local model servers' web sites (downloads and set-up).
inline constexpr std::string_view LMSTUDIO_WEBSITE_URL = "https://lmstudio.ai";
inline constexpr std::string_view OLLAMA_WEBSITE_URL = "https://ollama.com";

}  // namespace olb::util
