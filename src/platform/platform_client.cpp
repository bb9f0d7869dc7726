/*
 * Sends GET requests to the platform's runner API and returns the answers as parsed JSON. The
 * client's calls choose a path and a query and pass them to `request`, which refuses an unsendable
 * key, fetches, checks the status and only then parses the body. `get_user_info_sync` stands
 * apart: it makes an HTTP client for a single call and does not use `check_status`. Both ways
 * share `client_options`, and so the same headers and redirect rule.
 */
#include "platform/platform_client.h"

#include <exception>

#include "config/key_check.h"
#include "platform/parse_document.h"
#include "util/cap_text.h"
#include "util/endpoints.h"
#include "util/json_read.h"

namespace olb::platform {
using nlohmann::ordered_json;

namespace {

constexpr std::chrono::seconds REQUEST_TIMEOUT{30};
constexpr std::chrono::seconds USER_INFO_TIMEOUT{10};
// The most a whole request may take, however steadily data trickles in.
constexpr std::chrono::seconds REQUEST_DEADLINE{120};

// The request paths begin with "/", so the base must end without one. Several slashes go at once,
// and a text of nothing but slashes becomes empty.
std::string strip_trailing_slashes(std::string url) {
    while (!url.empty() && url.back() == '/') {
        url.pop_back();
    }
    return url;
}

net::ClientOptions client_options(const std::string& api_key, const std::string& base_url,
                                  const net::Timeouts& timeouts) {
    net::ClientOptions options;
    options.base_url = base_url;
    options.default_headers = {{"X-API-Key", api_key}, {"User-Agent", PLATFORM_USER_AGENT}};
    options.timeouts = timeouts;
    // A 3xx answer therefore comes back as it is; `check_status` lets it pass, and in `request`
    // its body goes on to the JSON reader.
    options.follow_redirects = false;
    return options;
}

// Throws the PlatformAPIError of a failed status; returns for statuses below 400.
void check_status(const net::Response& response) {
    // These three statuses have fixed texts that leave the body out; another failed status, such
    // as 500, quotes it.
    switch (response.status) {
        case 401:
            throw PlatformAPIError("Invalid or missing API key", 401);
        case 404:
            throw PlatformAPIError("Resource not found", 404);
        case 429:
            throw PlatformAPIError("Rate limit exceeded. Please try again later.", 429);
        default:
            break;
    }
    if (response.status >= 400) {
        throw PlatformAPIError(
            util::cap_text("API error: " + response.body, util::ERROR_TEXT_LIMIT), response.status);
    }
}

// The answer's document; one that cannot be read fails in the program's
// words ("The Platform API's answer is not JSON (cut off after 11 bytes)").
ordered_json read_answer(const std::string& body) {
    try {
        return parse_document(body);
    } catch (const util::JsonReadError& error) {
        // The reader's text has to read on from "is". No status code is attached, since the
        // request itself succeeded.
        throw PlatformAPIError(std::string("The Platform API's answer is ") + error.what());
    }
}

}  // namespace

// `api_key` is passed on without a move because `key_problem` reads it in the same argument list,
// and the order in which arguments are evaluated is not fixed.
PlatformAPIClient::PlatformAPIClient(std::string api_key, std::optional<std::string> base_url,
                                     std::optional<net::Timeouts> timeouts)
    : PlatformAPIClient(
          api_key,
          config::key_problem("Platform API key", {.setting = "platform.api_key", .variable = {}},
                              api_key),
          base_url ? std::move(*base_url) : std::string(util::PLATFORM_API_URL),
          timeouts.value_or(net::Timeouts::all(REQUEST_TIMEOUT, REQUEST_DEADLINE))) {}

PlatformAPIClient PlatformAPIClient::from_config(const config::Config& config,
                                                 std::optional<net::Timeouts> timeouts) {
    return PlatformAPIClient(
        config.platform.api_key.value_or(""), config::key_problem(config, ""), config.platform.url,
        timeouts.value_or(net::Timeouts::all(REQUEST_TIMEOUT, REQUEST_DEADLINE)));
}

// A bad key does not stop the construction: its problem is kept here and thrown by each `request`.
PlatformAPIClient::PlatformAPIClient(const std::string& api_key,
                                     std::optional<std::string> key_problem, std::string base_url,
                                     const net::Timeouts& timeouts)
    : key_problem_(std::move(key_problem)),
      http_(client_options(api_key, strip_trailing_slashes(std::move(base_url)), timeouts)) {}

ordered_json PlatformAPIClient::list_versions(bool include_drafts) {
    net::Query query;
    if (include_drafts) {
        query.emplace_back("include_drafts", "true");
    }
    return request("/api/runner/versions", query);
}

ordered_json PlatformAPIClient::get_questions(const std::optional<std::string>& version) {
    net::Query query;
    if (version && !version->empty() && *version != "current") {
        query.emplace_back("version", *version);
    }
    return request("/api/runner/questions", query);
}

// Unlike `get_questions`, this puts the version into the query as given, "current" included.
ordered_json PlatformAPIClient::get_judge_prompts(const std::string& version) {
    return request("/api/runner/judge-prompts", {{"version", version}});
}

ordered_json PlatformAPIClient::get_user_info() {
    return request("/api/runner/user-info", {});
}

void PlatformAPIClient::close() {
    http_.close();
}

ordered_json PlatformAPIClient::request(const std::string& path, const net::Query& query) {
    if (key_problem_) {
        throw PlatformAPIError(*key_problem_);
    }
    net::Response response;
    // A time-out is a TransportError as well, so its handler has to stand first; behind the
    // general one it would be reported as a network error.
    try {
        response = http_.get(path, query);
    } catch (const net::TimeoutError&) {
        // This must run inside the handler, as it nests the exception being handled. `unanswered`
        // sets the flag that tells a missing answer from an error status.
        std::throw_with_nested(PlatformAPIError::unanswered("Request timed out"));
    } catch (const net::TransportError& error) {
        std::throw_with_nested(
            PlatformAPIError::unanswered(std::string("Network error: ") + error.what()));
    }
    // The status comes first: the body of a failed request need not be JSON, and parsing it
    // earlier would hide the status behind a parse error.
    check_status(response);
    return read_answer(response.body);
}

std::optional<ordered_json> get_user_info_sync(const std::optional<std::string>& api_key,
                                               const std::optional<std::string>& base_url) {
    // The key would go into a header line as it is, so an unusable one ends here; the caller
    // cannot tell this from a failed request.
    if (!api_key || api_key->empty() || config::has_control_character(*api_key)) {
        return std::nullopt;
    }
    std::string url =
        strip_trailing_slashes(base_url ? *base_url : std::string(util::PLATFORM_API_URL));
    // Declared outside the `try` so that the answer outlives the HTTP client, which is gone before
    // the status is looked at.
    net::Response response;
    try {
        net::HttpClient http(
            client_options(*api_key, url, net::Timeouts::all(USER_INFO_TIMEOUT, REQUEST_DEADLINE)));
        response = http.get("/api/runner/user-info");
    } catch (const net::TransportError&) {
        return std::nullopt;
    }
    if (response.status != 200) {
        return std::nullopt;
    }
    return read_answer(response.body);
}

}  // namespace olb::platform
