#pragma once
// PlatformAPIClient: the client of the benchmark platform's runner API.
// Every request carries `X-API-Key` and `User-Agent: olb-runner/0.1.1`;
// redirects are not followed; each phase has a 30-second time-out and a
// whole request at most 120 seconds. The connection is opened by the first
// request and kept until `close` or the client's destruction.
//
// Throws PlatformAPIError for statuses of 400 or more ("Invalid or missing
// API key", "Resource not found", "Rate limit exceeded. ...", "API error:
// <body>", the body cut at 2,000 code points), time-outs ("Request timed out") and transport
// failures
// ("Network error: <text>"); the transport error is attached as the nested
// exception (std::rethrow_if_nested). A key holding a control character
// would break its header line: every request then throws PlatformAPIError
// "The Platform API key (platform.api_key) contains a control character ..."
// without sending anything (a client made `from_config` names where the key
// came from: the setting, or the environment variable). A body on a status
// below 400 that the JSON reader refuses (not JSON, cut off, nested more
// than 128 levels deep; util/json_read.h) throws PlatformAPIError "The
// Platform API's answer is {what the reader says}"; Ctrl+C throws
// util::Interrupted. Documents are read with `parse_document`: an integer
// `id` too large for 64 bits keeps its exact digits as text.
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "net/http_client.h"

namespace olb::platform {

// A failed platform request: an error status, an answer that cannot be
// used, a key that cannot be sent, or no answer at all (`no_answer`: no
// connection, a time-out).
class PlatformAPIError : public std::runtime_error {
  public:
    explicit PlatformAPIError(const std::string& message,
                              std::optional<long> status_code = std::nullopt)
        : std::runtime_error(message), status_code_(status_code) {}
    static PlatformAPIError unanswered(const std::string& message) {
        PlatformAPIError error(message);
        error.no_answer_ = true;
        return error;
    }
    const std::optional<long>& status_code() const { return status_code_; }
    bool no_answer() const { return no_answer_; }

  private:
    std::optional<long> status_code_;
    bool no_answer_ = false;
};

inline constexpr const char* PLATFORM_USER_AGENT = "olb-runner/0.1.1";

class PlatformAPIClient {
  public:
    // `base_url` defaults to util::PLATFORM_API_URL; trailing "/" removed.
    // `timeouts` is for tests; the program uses 30 seconds per phase and 120
    // seconds per request.
    PlatformAPIClient(std::string api_key, std::optional<std::string> base_url = std::nullopt,
                      std::optional<net::Timeouts> timeouts = std::nullopt);
    // A client with the configuration's Platform API key (empty when
    // absent) and `platform.url`.
    static PlatformAPIClient from_config(const config::Config& config,
                                         std::optional<net::Timeouts> timeouts = std::nullopt);

    nlohmann::ordered_json list_versions(bool include_drafts = false);
    // No query for an absent, empty or "current" version.
    nlohmann::ordered_json get_questions(const std::optional<std::string>& version = "current");
    nlohmann::ordered_json get_judge_prompts(const std::string& version = "current");
    nlohmann::ordered_json get_user_info();
    void close();

    const std::string& base_url() const { return http_.options().base_url; }
    const net::Timeouts& timeouts() const { return http_.options().timeouts; }

  private:
    PlatformAPIClient(const std::string& api_key, std::optional<std::string> key_problem,
                      std::string base_url, const net::Timeouts& timeouts);
    nlohmann::ordered_json request(const std::string& path, const net::Query& query);

    std::optional<std::string> key_problem_;  // a key that cannot go into a header
    net::HttpClient http_;
};

// Blocking user-info lookup with a 10-second time-out per phase (120 seconds
// per request). Returns nullopt for an empty key or one holding a control
// character (no request), any status but 200, time-outs and transport
// failures; a 200 body the JSON reader refuses throws PlatformAPIError as
// above.
std::optional<nlohmann::ordered_json> get_user_info_sync(
    const std::optional<std::string>& api_key,
    const std::optional<std::string>& base_url = std::nullopt);

}  // namespace olb::platform
