#pragma once
// The diagnostics' network probes. Each makes its request(s), waits for the
// answer and returns a result record; none throws except util::Interrupted,
// so Ctrl+C still ends the screen that runs it. A failed probe has
// `success` false and the failure's text in `error`.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "net/http_client.h"
#include "platform/documents.h"

namespace olb::menu {

// Time-outs of the probes; tests shrink them.
struct ProbeTimeouts {
    std::chrono::milliseconds health{10000};        // each phase of the health check
    std::chrono::milliseconds local_backend{5000};  // each phase of a local server's model list
    std::optional<net::Timeouts> platform{};        // absent: the platform client's own
};

struct HealthProbe {
    bool success = false;
    std::optional<std::string> error;
    std::int64_t response_time_ms = 0;  // whole milliseconds, creation of the client to answer
};

struct VersionsProbe {
    bool success = false;
    std::optional<std::string> error;
    std::vector<platform::VersionEntry> versions;
    std::optional<std::string> current_version;
};

struct QuestionsProbe {
    bool success = false;
    std::optional<std::string> error;
    std::size_t question_count = 0;
    std::string version;  // the document's version as shown: its text, or "None"
    std::array<std::size_t, 3> tier_counts{};
};

struct LocalBackendProbe {
    bool success = false;
    std::optional<std::string> error;
    std::vector<std::string> models;
};

// GET {platform.url}/api/health without an API key. 200 is success; another
// status gives "HTTP {status}", a time-out "Connection timeout".
HealthProbe test_platform_api(const config::Config& config,
                              std::chrono::milliseconds timeout = ProbeTimeouts{}.health);

// The platform's versions list through the platform client.
VersionsProbe test_versions_endpoint(const config::Config& config, bool include_drafts = false,
                                     std::optional<net::Timeouts> timeouts = std::nullopt);

// The question set of `version` (absent: the current one), counted in
// total and per tier; a question without a tier counts as tier 1, one of
// another tier only in the total.
QuestionsProbe test_questions_endpoint(const config::Config& config,
                                       const std::optional<std::string>& version = std::nullopt,
                                       std::optional<net::Timeouts> timeouts = std::nullopt);

// The model list of a local server, read as its catalogue row says: LM
// Studio's {base}/models (`data[].id`) or Ollama's {base}/api/tags
// (`models[].name`). Another status than 200 gives "HTTP {status}"; a
// backend that is not local "Unknown backend" without a request.
LocalBackendProbe test_local_backend(
    const config::Config& config, const std::string& backend,
    std::chrono::milliseconds timeout = ProbeTimeouts{}.local_backend);

}  // namespace olb::menu
