/*
 * Applies one size limit to chat calls: the client options carry it, and post_chat turns the
 * client's error for an oversized body into the message users see.
 */
#include "backends/reply_limit.h"

#include <stdexcept>
#include <utility>

namespace olb::backends {

// The shift by 20 drops any remainder: 16777216 bytes gives exactly 16, but a limit of 16.5 MiB
// would also be reported as 16.
static_assert(MAX_REPLY_BYTES % (std::size_t{1} << 20) == 0, "the message names whole MiB");

std::string reply_too_large_message() {
    return "The reply was larger than " + std::to_string(MAX_REPLY_BYTES >> 20) + " MiB";
}

net::ClientOptions chat_client_options(std::string base_url, net::Headers headers,
                                       net::Timeouts timeouts) {
    return net::ClientOptions{.base_url = std::move(base_url),
                              .default_headers = std::move(headers),
                              .timeouts = timeouts,
                              .max_body_bytes = MAX_REPLY_BYTES};
}

net::Response post_chat(net::HttpClient& client, const std::string& path, std::string body) {
    try {
        return client.post_json(path, std::move(body));
    } catch (const net::BodyTooLargeError&) {
        // Thrown as a plain runtime_error, so it does not match handlers for the client's own
        // error type.
        throw std::runtime_error(reply_too_large_message());
    }
}

}  // namespace olb::backends
