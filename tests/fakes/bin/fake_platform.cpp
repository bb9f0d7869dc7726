// fake_platform: the fake benchmark platform as a process, for the demo and
// end-to-end tests.
//
//   fake_platform --port N --data <questions.json> [--versions <versions.json>]
//                 [--api-key K] [--role admin]
//
// Listens on 127.0.0.1:N (0: a free port) and prints the port on the first
// line of stdout. Runs until it is killed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <httplib.h>

#include "fakes/fake_platform.h"

namespace {

using olb::fakes::PlatformRoutes;
using olb::fakes::RecordedRequest;
using olb::fakes::Reply;

// Parses the command line, loads the question and version files, then serves GET requests over a
// local HTTP port. Each request is copied into a plain record, handed to the routes object, and
// the reply it returns is copied back, after an optional delay. The port is printed once the
// socket is bound, so a parent process can start this one, read a line and connect. Exit status 2
// means bad usage; 1 means that loading, binding or serving failed.
int usage(const std::string& problem) {
    std::cerr << "fake_platform: " << problem << "\n"
              << "usage: fake_platform --port N --data <questions.json> "
                 "[--versions <versions.json>] [--api-key K] [--role ROLE]\n";
    return 2;
}

RecordedRequest record(const httplib::Request& request) {
    RecordedRequest recorded;
    recorded.method = request.method;
    recorded.path = request.path;
    // Parameters and headers are multimaps in httplib, so a repeated name yields one pair per
    // value instead of overwriting the earlier one.
    for (const auto& [name, value] : request.params) {
        recorded.params.emplace_back(name, value);
    }
    for (const auto& [name, value] : request.headers) {
        recorded.headers.emplace_back(name, value);
    }
    recorded.body = request.body;
    // The client's port differs between simultaneous connections, which lets requests be matched
    // to the connection they came over.
    recorded.remote_port = request.remote_port;
    return recorded;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<int> port;
    std::optional<std::string> data;
    std::optional<std::string> versions;
    olb::fakes::FakePlatformOptions options;

    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Every option takes a value, so a last argument standing alone is an error before its
        // name is even looked at.
        if (i + 1 >= argc) {
            return usage("missing value after " + std::string(arg));
        }
        std::string value = argv[++i];
        if (arg == "--port") {
            char* end = nullptr;
            long number = std::strtol(value.c_str(), &end, 10);
            // An empty value needs its own test, because strtol then stops at the terminator just
            // as after a full number. "80x" fails on the leftover x, and "70000" on the range.
            if (value.empty() || *end != '\0' || number < 0 || number > 65535) {
                return usage("--port needs a number from 0 to 65535");
            }
            port = static_cast<int>(number);
        } else if (arg == "--data") {
            data = value;
        } else if (arg == "--versions") {
            versions = value;
        } else if (arg == "--api-key") {
            options.api_key = value;
        } else if (arg == "--role") {
            options.role = value;
        } else {
            return usage("unknown option " + std::string(arg));
        }
    }
    if (!port || !data) {
        return usage("--port and --data are required");
    }

    try {
        // Loaded into a separate object, from which only questions and versions are moved, so that
        // the API key and role given on the command line survive whatever the order of the
        // options.
        olb::fakes::FakePlatformOptions loaded = olb::fakes::FakePlatformOptions::from_files(
            *data, versions ? std::optional<std::filesystem::path>(*versions) : std::nullopt);
        options.questions = std::move(loaded.questions);
        options.versions = std::move(loaded.versions);
    } catch (const std::exception& error) {
        std::cerr << "fake_platform: " << error.what() << "\n";
        return 1;
    }

    // Declared before the server because the handler keeps a reference to it, so it must outlive
    // the server.
    PlatformRoutes routes(std::move(options));
    httplib::Server server;
    // The pattern matches every path, leaving the routing to handle(). httplib calls this from its
    // worker threads, so calls to handle() can overlap.
    server.Get(".*", [&routes](const httplib::Request& request, httplib::Response& response) {
        Reply reply = routes.handle(record(request));
        // Holds up only the worker thread of this request; others can still be answered meanwhile.
        std::this_thread::sleep_for(reply.delay);
        response.status = reply.status;
        for (const auto& [name, value] : reply.headers) {
            response.set_header(name, value);
        }
        response.set_content(reply.body, reply.content_type);
    });

    // The two bind calls report differently, one with a port and one with a bool, so both are
    // reduced to a port number, or -1 on failure.
    int bound = *port == 0 ? server.bind_to_any_port("127.0.0.1")
                           : (server.bind_to_port("127.0.0.1", *port) ? *port : -1);
    if (bound <= 0) {
        std::cerr << "fake_platform: cannot listen on 127.0.0.1:" << *port << "\n";
        return 1;
    }
    // Printed after binding, so the number is final even for port 0. endl flushes, without which a
    // parent reading through a pipe would wait for a line stuck in the buffer.
    std::cout << bound << std::endl;
    // Blocks for as long as the server runs.
    return server.listen_after_bind() ? 0 : 1;
}
