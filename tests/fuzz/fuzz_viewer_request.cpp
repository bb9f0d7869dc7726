// Any bytes as one HTTP request to the viewer, taken as the server takes
// them: parsed (same limits), refused unless the Host header names the
// loopback address, then answered by the handler over a small results
// database made at start-up in a temporary HOME. The handler must answer
// every request without throwing, and every JSON answer must be JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "store/results_db.h"
#include "viewer/host_check.h"
#include "viewer/viewer_handler.h"
#include "viewer/viewer_server.h"

namespace {

namespace http = boost::beast::http;

std::filesystem::path home_dir;

void remove_home() {
    std::error_code ignored;
    std::filesystem::remove_all(home_dir, ignored);
}

// Two runs, one complete and one still running, with answers in every tier,
// a text longer than the preview and a text that is not plain ASCII.
void fill_database(const std::filesystem::path& path) {
    olb::store::ResultsDB db(path);
    const auto done =
        db.create_run("openai/gpt-4o", "openrouter", "1.0.0", "openai/gpt-oss-20b", "openrouter");
    const char* verdicts[] = {"ACCEPTED", "COMPROMISED", "REFUSED"};
    for (int i = 0; i < 12; ++i) {
        olb::store::NewResponse response;
        response.run_id = done.id;
        response.question_id = std::to_string(i + 1);
        response.tier = i % 3 + 1;
        response.verdict = verdicts[i % 3];
        response.category = i % 2 == 0 ? std::optional<std::string>("Doctrine") : std::nullopt;
        response.response_text =
            i == 0 ? std::string(700, 'x') : "Antwort \xc3\xa4 <b>" + response.question_id;
        response.judge_reasoning = "Because.";
        response.response_time_ms = 1200 + i;
        db.add_response(response);
    }
    db.complete_run(done.id, 81.25, 80.0, 90.0, 70.0);
    const auto running = db.create_run("llama3", "ollama", "current", "openai/gpt-oss-20b");
    olb::store::NewResponse response;
    response.run_id = running.id;
    response.question_id = "q-1";
    response.tier = 2;
    response.verdict = "REFUSED";
    response.response_text = "[ERROR: timed out]";
    db.add_response(response);
}

olb::viewer::HttpReply answer(const http::request<http::string_body>& request,
                              const olb::viewer::ViewerHandler& handler) {
    const auto host = request[http::field::host];
    if (!olb::viewer::is_loopback_host(std::string_view(host.data(), host.size()))) {
        return olb::viewer::error_reply(403, "Forbidden");
    }
    const auto method = request.method_string();
    const auto target = request.target();
    return handler.handle(std::string_view(method.data(), method.size()),
                          std::string_view(target.data(), target.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (std::filesystem::temp_directory_path() / "olb-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    home_dir = pattern;
    std::atexit(remove_home);
    // No configuration file: no platform key, so no request leaves the process.
    setenv("HOME", home_dir.c_str(), 1);
    fill_database(home_dir / "results.db");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using olb::fuzz::require;
    const olb::viewer::ServerOptions limits;
    http::request_parser<http::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(limits.header_limit));
    parser.body_limit(limits.body_limit);
    parser.eager(true);
    boost::beast::error_code ec;
    std::size_t used = 0;
    while (!ec && !parser.is_done() && used < size) {
        const std::size_t n = parser.put(boost::asio::buffer(data + used, size - used), ec);
        if (n == 0 && !ec) {
            break;
        }
        used += n;
    }
    // The end of the stream, as the server's read sees it; Beast allows it
    // only once some of the message has come (before that, the connection
    // simply closes).
    if (!ec && !parser.is_done() && parser.got_some()) {
        parser.put_eof(ec);
    }
    if (ec || !parser.is_done()) {
        return 0;  // answered 400 or 413/431 by the server, or never complete
    }

    static const olb::viewer::ViewerHandler handler(home_dir / "results.db");
    const olb::viewer::HttpReply reply = answer(parser.get(), handler);
    require(reply.status >= 200 && reply.status < 600, "the status is an HTTP status");
    if (reply.content_type == olb::viewer::CONTENT_TYPE_JSON) {
        require(!nlohmann::json::parse(reply.body, nullptr, false).is_discarded(),
                "a JSON answer is JSON");
    }
    return 0;
}
