/*
 * Adapts the shared chat-completions call to OpenRouter: the constructor fixes three headers,
 * model_name adds a vendor prefix before the body is built, and status_error rewords a 401 answer.
 * Everything else runs in the base class.
 */
#include "backends/openrouter_backend.h"

#include "util/ascii.h"

namespace olb::backends {

namespace {

bool starts_with(const std::string& text, std::string_view prefix) {
    // Searching backwards from position 0 can match only at the start, so the rest of a long text
    // is not scanned.
    return text.rfind(prefix, 0) == 0;
}

}  // namespace

std::string openrouter_referer() {
    // The site root of the platform's web pages.
    const std::string_view dashboard = util::PLATFORM_DASHBOARD_URL;
    const auto scheme_end = dashboard.find("://");
    const auto path_start =
        dashboard.find('/', scheme_end == std::string_view::npos ? 0 : scheme_end + 3);
    return std::string(dashboard.substr(0, path_start));
}

OpenRouterBackend::OpenRouterBackend(const std::string& api_key)
    : OpenRouterBackend(api_key, std::string(BASE_URL)) {}

OpenRouterBackend::OpenRouterBackend(const std::string& api_key, std::string base_url,
                                     net::Timeouts timeouts)
    : OpenAIStyleBackend("OpenRouter", std::move(base_url),
                         {{"Authorization", "Bearer " + api_key},
                          {"HTTP-Referer", openrouter_referer()},
                          {"X-Title", "OLB Runner"}},
                         timeouts) {}

std::string OpenRouterBackend::model_name(const std::string& model) const {
    // A name with a slash already has its vendor, so this check comes first.
    if (model.find('/') != std::string::npos) {
        return model;
    }
    // For example "o1-mini" becomes "openai/o1-mini", while a name matching no prefix falls
    // through and is sent as given.
    if (starts_with(model, "gpt-") || starts_with(model, "o1")) {
        return "openai/" + model;
    }
    if (starts_with(model, "claude-")) {
        return "anthropic/" + model;
    }
    return model;
}

std::string OpenRouterBackend::status_error(long status, const std::string& error_text) const {
    if (status != 401) {
        return OpenAIStyleBackend::status_error(status, error_text);
    }
    // Lowered first so that "Unauthorized" matches "auth" too; the service's own text is still
    // quoted in its original case.
    const std::string lower = util::ascii_lower(error_text);
    if (lower.find("cookie") != std::string::npos || lower.find("auth") != std::string::npos) {
        return "OpenRouter API authentication failed (401): " + error_text +
               "\nThis usually means your API key is missing, invalid, or expired."
               "\nPlease check your API key configuration using 'olb-runner config' or "
               "'olb-runner menu'.";
    }
    return "OpenRouter API authentication failed (401): " + error_text +
           "\nPlease verify your API key is correct and has not expired.";
}

}  // namespace olb::backends
