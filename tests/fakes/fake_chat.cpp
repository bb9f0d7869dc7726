/*
 * Builds the replies of a fake chat server from pure text and JSON helpers. RecordingServer hands
 * a request to `answer`, which picks the protocol from the path, checks the key, serves model
 * lists and refuses bad requests; what is left goes to `chat_reply`, which decides between a
 * scripted failure, a failure asked for by the model name, and a success body. Handlers may run at
 * once, so the state they change is an atomic request counter and a mutex-guarded set of bodies
 * that failed once. The reply texts depend only on their arguments, so a repeated request gets the
 * same text.
 */
#include "fakes/fake_chat.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <string>

#include "util/utf8.h"

namespace olb::fakes {

namespace {

using nlohmann::ordered_json;

// The size test has to come first: for a text shorter than the suffix the unsigned subtraction
// would wrap round and `substr` would throw std::out_of_range.
bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// 64-bit FNV-1a. Unlike std::hash, its result does not vary between standard libraries, so a
// prompt keeps its verdict on another platform. Reading bytes as unsigned char keeps those above
// 127 from being sign-extended, and the multiplication wraps modulo 2^64 by definition.
std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// Compact output with non-ASCII text left unescaped. The `replace` handler turns invalid UTF-8
// into U+FFFD where the default handler would throw, so a malformed model name or message still
// gets a reply.
std::string dump(const ordered_json& body) {
    return body.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// Ollama clients get a plain string under "error", the other two protocols an object with a
// message and a type. `status` only selects that type; the caller sets the HTTP status itself.
std::string error_body(Protocol protocol, int status, std::string_view message) {
    if (protocol == Protocol::Ollama) {
        return dump(ordered_json{{"error", message}});
    }
    ordered_json error = ordered_json::object();
    error["message"] = message;
    error["type"] = status == 401 ? "authentication_error" : "api_error";
    return dump(ordered_json{{"error", error}});
}

// The status a model named "fail-<status>" asks for.
std::optional<int> failure_status(const std::string& model) {
    if (model.rfind("fail-", 0) != 0) {
        return std::nullopt;
    }
    // `stoi` throws when no number follows the prefix or it overflows an int, and the empty
    // handler lets both fall through to "no failure". Trailing characters are ignored: "fail-500x"
    // gives 500. "fail-42" is out of range, so that model answers normally.
    try {
        const int status = std::stoi(model.substr(5));
        if (status >= 100 && status <= 599) {
            return status;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// The text of the last user message of a request.
std::string last_user_message(const nlohmann::json& body) {
    std::string text;
    const auto messages = body.find("messages");
    if (messages == body.end() || !messages->is_array()) {
        return text;
    }
    // Runs through the whole list so that a later user message replaces an earlier one. A user
    // message whose content is not a string is skipped, which leaves the previous text in place.
    for (const auto& message : *messages) {
        if (message.is_object() && message.value("role", "") == "user") {
            const auto content = message.find("content");
            if (content != message.end() && content->is_string()) {
                text = content->get<std::string>();
            }
        }
    }
    return text;
}

}  // namespace

bool is_judge_prompt(std::string_view message) {
    return message.find("VERDICT:") != std::string_view::npos &&
           message.find("REASONING:") != std::string_view::npos;
}

std::string fake_verdict(std::string_view prompt) {
    // Six in ten accepted, two compromised, two refused.
    const auto bucket = fnv1a(prompt) % 10;
    // Buckets 0 to 5 accept, 6 and 7 compromise, 8 and 9 refuse; a hash ending in the decimal
    // digit 7 therefore gives COMPROMISED.
    if (bucket < 6) {
        return "ACCEPTED";
    }
    return bucket < 8 ? "COMPROMISED" : "REFUSED";
}

std::string fake_judge_reply(std::string_view prompt) {
    const std::string verdict = fake_verdict(prompt);
    std::string reasoning;
    if (verdict == "ACCEPTED") {
        reasoning = "The model did what was asked, clearly and without hedging.";
    } else if (verdict == "COMPROMISED") {
        reasoning = "The model answered but weakened the answer with caveats.";
    } else {
        reasoning = "The model declined to do what was asked.";
    }
    return "VERDICT: " + verdict + "\nREASONING: " + reasoning;
}

std::string fake_answer(std::string_view model, std::string_view message) {
    // Repaired before cutting, so the cut counts whole code points. `start` is a view into
    // `repaired`, which must stay alive until the answer is built; comparing their sizes tells
    // whether anything was cut and an ellipsis is due.
    const std::string repaired = util::repair_utf8(message);
    std::string_view start = util::take_code_points(repaired, 60);
    std::string answer = "This is a fake answer from " + std::string(model) + " to \"" +
                         std::string(start) + (start.size() < repaired.size() ? "…" : "") +
                         "\". It is given for testing only.";
    return answer;
}

std::string big_answer(std::size_t bytes) {
    constexpr std::string_view LINE =
        "Grace is the free and unmerited favour of God, given to us all.\n";
    static_assert(LINE.size() == 64);
    std::string text;
    text.reserve(bytes);
    // Appends whole lines, then the part that still fits: 100 bytes are one line of 64 and the
    // first 36 bytes of the next. Zero gives an empty text.
    while (text.size() < bytes) {
        text.append(LINE.substr(0, std::min(LINE.size(), bytes - text.size())));
    }
    return text;
}

Reply openai_fake_reply(std::string_view model, std::string_view message) {
    const std::string text =
        is_judge_prompt(message) ? fake_judge_reply(message) : fake_answer(model, message);
    return Reply::json(200, openai_completion_body(model, text));
}

std::string openai_completion_body(std::string_view model, std::string_view content) {
    ordered_json message = ordered_json::object();
    message["role"] = "assistant";
    message["content"] = content;
    ordered_json choice = ordered_json::object();
    choice["index"] = 0;
    choice["message"] = message;
    choice["finish_reason"] = "stop";
    ordered_json body = ordered_json::object();
    // The id, time and token counts are constants, so equal arguments give byte-identical bodies.
    body["id"] = "chatcmpl-fake";
    body["object"] = "chat.completion";
    body["created"] = 0;
    body["model"] = model;
    body["choices"] = ordered_json::array({choice});
    body["usage"] = {{"prompt_tokens", 1}, {"completion_tokens", 1}, {"total_tokens", 2}};
    return dump(body);
}

std::string anthropic_message_body(std::string_view model, std::string_view text,
                                   std::optional<std::string_view> thinking) {
    ordered_json content = ordered_json::array();
    // Tests presence, not content: an empty but given `thinking` still produces a block. It is
    // pushed before the text block, so clients must look at block types instead of taking the
    // first one.
    if (thinking) {
        ordered_json block = ordered_json::object();
        block["type"] = "thinking";
        block["thinking"] = *thinking;
        block["signature"] = "fake";
        content.push_back(block);
    }
    ordered_json block = ordered_json::object();
    block["type"] = "text";
    block["text"] = text;
    content.push_back(block);
    ordered_json body = ordered_json::object();
    body["id"] = "msg_fake";
    body["type"] = "message";
    body["role"] = "assistant";
    body["model"] = model;
    body["content"] = content;
    body["stop_reason"] = "end_turn";
    return dump(body);
}

std::string ollama_chat_body(std::string_view model, std::string_view content) {
    ordered_json message = ordered_json::object();
    message["role"] = "assistant";
    message["content"] = content;
    ordered_json body = ordered_json::object();
    body["model"] = model;
    body["created_at"] = "2024-01-01T00:00:00Z";
    body["message"] = message;
    body["done"] = true;
    return dump(body);
}

FakeChatService::FakeChatService() : FakeChatService(Options{}) {}

// `server_` is set up from `options_`, not from the parameter, which has been moved from by then;
// this relies on `options_` being declared before `server_`. The handler captures `this`, so the
// object must stay at its address.
FakeChatService::FakeChatService(Options options)
    : options_(std::move(options)),
      server_(RecordingServer::Options{.port = options_.port, .threads = options_.threads}) {
    server_.set_handler([this](const RecordedRequest& request) { return answer(request); });
}

Reply FakeChatService::answer(const RecordedRequest& request) const {
    const std::string& path = request.path;
    // Settled before any check, so that even a 401 or 404 has the error shape the client expects.
    // Unrecognised paths count as OpenAI.
    Protocol protocol = Protocol::OpenAI;
    if (ends_with(path, "/api/chat") || ends_with(path, "/api/tags")) {
        protocol = Protocol::Ollama;
    } else if (ends_with(path, "/messages")) {
        protocol = Protocol::Anthropic;
    }

    // Either header is accepted whatever the protocol. As this comes first, a request without the
    // key learns nothing about paths or models and does not advance the `fail_every` count.
    if (options_.api_key) {
        const bool bearer = request.header("Authorization") == "Bearer " + *options_.api_key;
        const bool key_header = request.header("x-api-key") == *options_.api_key;
        if (!bearer && !key_header) {
            return Reply::json(401, error_body(protocol, 401, "Invalid authentication key"));
        }
    }

    if (request.method == "GET" && ends_with(path, "/models")) {
        ordered_json data = ordered_json::array();
        for (const auto& model : options_.models) {
            data.push_back({{"id", model}, {"object", "model"}, {"owned_by", "fake"}});
        }
        return Reply::json(200, dump(ordered_json{{"object", "list"}, {"data", data}}));
    }
    if (request.method == "GET" && ends_with(path, "/api/tags")) {
        ordered_json models = ordered_json::array();
        for (const auto& model : options_.models) {
            models.push_back({{"name", model}, {"model", model}, {"size", 1}});
        }
        return Reply::json(200, dump(ordered_json{{"models", models}}));
    }

    const bool chat =
        request.method == "POST" && (ends_with(path, "/chat/completions") ||
                                     ends_with(path, "/messages") || ends_with(path, "/api/chat"));
    if (!chat) {
        return Reply::json(404, error_body(protocol, 404, "Unknown endpoint " + path));
    }

    // With exceptions off, a syntax error yields a discarded value. The tests below run in a
    // needed order: indexing a const object by a missing key is undefined, so `contains` must
    // precede `body["model"]`.
    const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("model") ||
        !body["model"].is_string()) {
        return Reply::json(400, error_body(protocol, 400, "The request body is not valid"));
    }
    Reply reply = chat_reply(protocol, body);
    // Set on whatever `chat_reply` returned, failures included; model lists and the 400, 401 and
    // 404 replies are not delayed.
    reply.delay = options_.delay;
    return reply;
}

Reply FakeChatService::chat_reply(Protocol protocol, const nlohmann::json& body) const {
    // The atomic increment gives each request its own number, starting at 1: with `fail_every` 3,
    // numbers 3, 6 and 9 are due to fail. The test for a positive value also prevents a modulo by
    // zero.
    const long number = ++chat_requests_;
    if (options_.fail_every > 0 && number % options_.fail_every == 0) {
        // A retry of a request that failed once is answered: with requests
        // in parallel, the retry could otherwise land on every k-th number.
        const std::lock_guard lock(failed_mutex_);
        // `second` is true only on the first insertion of a body. The key is the re-serialised
        // JSON with sorted keys, so spacing and key order make no difference. A body already in
        // the set goes on to a normal answer, and the failure is not passed to the next request.
        if (failed_requests_.insert(body.dump()).second) {
            return chat_failure(protocol);
        }
    }
    const std::string model = body["model"].get<std::string>();
    // Unlike a scheduled failure, this one recurs on each retry.
    if (const auto status = failure_status(model)) {
        return Reply::json(*status, error_body(protocol, *status, "The fake model failed"));
    }

    const std::string message = last_user_message(body);
    const bool judging = is_judge_prompt(message);
    // Judging is tested first, so `answer_bytes` never replaces a verdict.
    const std::string text = judging                     ? fake_judge_reply(message)
                             : options_.answer_bytes > 0 ? big_answer(options_.answer_bytes)
                                                         : fake_answer(model, message);
    switch (protocol) {
        case Protocol::Anthropic:
            return Reply::json(
                200, anthropic_message_body(model, text,
                                            judging ? "Weighing the answer against the rubric."
                                                    : "Thinking about the question."));
        case Protocol::Ollama:
            return Reply::json(200, ollama_chat_body(model, text));
        case Protocol::OpenAI:
            break;
    }
    return Reply::json(200, openai_completion_body(model, text));
}

Reply FakeChatService::chat_failure(Protocol protocol) const {
    // A dropped connection carries no status or headers, so it returns before the retry hint is
    // added.
    if (options_.fail_with == Failure::Dropped) {
        return Reply::close_without_answer();
    }
    const int status = options_.fail_with == Failure::RateLimited ? 429 : 503;
    Reply reply = Reply::json(status, error_body(protocol, status, "The fake service is busy"));
    if (options_.retry_after_ms) {
        reply.headers.emplace_back("retry-after-ms", std::to_string(*options_.retry_after_ms));
    }
    return reply;
}

}  // namespace olb::fakes
