/*
 * Sends a chat to Anthropic's Messages API and gathers the typed blocks of the reply into one
 * CompletionResult. The constructors fix address, headers and time-outs in the client, so another
 * key needs another backend object. A call then posts the request, checks the status, parses the
 * body and sorts the blocks into answer text and thought process.
 */
#include "backends/anthropic_backend.h"

#include <stdexcept>
#include <utility>

#include "backends/reply_limit.h"
#include "backends/service_error.h"
#include "backends/wire.h"

namespace olb::backends {

namespace {

constexpr std::string_view ANTHROPIC = "Anthropic";

// Appends `piece` to `text`; the first piece is moved in, not copied.
void append_moved(std::string& text, std::string piece) {
    if (text.empty()) {
        text = std::move(piece);
    } else {
        text += piece;
    }
}

}  // namespace

AnthropicBackend::AnthropicBackend(const std::string& api_key)
    : AnthropicBackend(api_key, std::string(BASE_URL)) {}

AnthropicBackend::AnthropicBackend(const std::string& api_key, std::string base_url,
                                   net::Timeouts timeouts)
    : client_(chat_client_options(std::move(base_url),
                                  {{"x-api-key", api_key},
                                   {"anthropic-version", ANTHROPIC_VERSION},
                                   {"content-type", "application/json"}},
                                  timeouts)) {}

CompletionResult AnthropicBackend::complete(const std::vector<ChatMessage>& messages,
                                            const std::string& model) {
    net::Response response =
        post_chat(client_, "/v1/messages",
                  chat_request_body(model, messages, {{"max_tokens", ANTHROPIC_MAX_TOKENS}}));
    // Checked while the body is still in place, as both the message and the ServiceError are made
    // from it.
    if (response.status != 200) {
        throw ServiceError("Anthropic API error (" + std::to_string(response.status) +
                               "): " + error_object_message(response.body),
                           response);
    }

    // The body is let go of once parsed, the texts moved out of the reply.
    nlohmann::json answer = parse_object(ANTHROPIC, std::exchange(response.body, std::string()));
    CompletionResult result;
    // Read before the content, so the early returns below still carry the token counts.
    result.tokens = token_counts(answer, "usage", "input_tokens", "output_tokens");
    const auto content = answer.find("content");
    // A missing `content` gives empty text with text_is_null left false; only an explicit null
    // sets the flag.
    if (content == answer.end()) {
        return result;
    }
    if (content->is_null()) {
        result.text_is_null = true;
        return result;
    }
    if (!content->is_array()) {
        unexpected_answer(ANTHROPIC, "'content' is not a list");
    }
    // The blocks are not const because their strings are moved out. Blocks that are no object,
    // have no text `type` or are of another type are passed over, so "Hel", an unknown block and
    // "lo" give "Hello".
    for (nlohmann::json& block : *content) {
        if (!block.is_object()) {
            continue;
        }
        const auto type = block.find("type");
        if (type == block.end() || !type->is_string()) {
            continue;
        }
        if (*type == "text") {
            append_moved(result.text, text_member(ANTHROPIC, block, "text", true));
        } else if (*type == "thinking") {
            // Created on the first thinking block, so the field stays absent when there is none
            // and is present even if the block's text is empty.
            if (!result.thought_process) {
                result.thought_process.emplace();
            }
            append_moved(*result.thought_process, text_member(ANTHROPIC, block, "thinking", true));
        }
    }
    return result;
}

}  // namespace olb::backends
