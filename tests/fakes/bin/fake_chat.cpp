// fake_chat --port N [--api-key KEY] [--delay-ms MS] [--threads N] [--answer-bytes N]
//           [--fail-every K --fail-with 429|503|drop] [--retry-after-ms MS]:
// serves the fake chat service on 127.0.0.1 until SIGINT or SIGTERM. Port 0
// picks a free port. The port in use is printed as the first line of
// standard output.
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

#include "fakes/fake_chat.h"

namespace {

using Options = olb::fakes::FakeChatService::Options;
using Failure = olb::fakes::FakeChatService::Failure;

constexpr const char* USAGE =
    "usage: fake_chat --port N [--api-key KEY] [--delay-ms MS] [--threads N] [--answer-bytes N] "
    "[--fail-every K --fail-with 429|503|drop] [--retry-after-ms MS]\n";

// Applies one option; false when it is unknown or its value is bad.
bool apply(Options& options, const std::string& name, const std::string& value) {
    try {
        if (name == "--api-key") {
            options.api_key = value;
        } else if (name == "--port") {
            options.port = std::stoi(value);
        } else if (name == "--delay-ms") {
            options.delay = std::chrono::milliseconds(std::stoi(value));
        } else if (name == "--threads") {
            options.threads = std::stoi(value);
        } else if (name == "--answer-bytes") {
            options.answer_bytes = std::stoull(value);
        } else if (name == "--fail-every") {
            options.fail_every = std::stoi(value);
        } else if (name == "--retry-after-ms") {
            options.retry_after_ms = std::stoi(value);
        } else if (name == "--fail-with") {
            if (value == "429") {
                options.fail_with = Failure::RateLimited;
            } else if (value == "503") {
                options.fail_with = Failure::Unavailable;
            } else if (value == "drop") {
                options.fail_with = Failure::Dropped;
            } else {
                return false;
            }
        } else {
            return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 >= argc || !apply(options, argv[i], argv[i + 1])) {
            std::fprintf(stderr, "%s", USAGE);
            return 2;
        }
    }

    // Block the stop signals before the server's threads start, so that only
    // sigwait below receives them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    try {
        olb::fakes::FakeChatService service(options);
        std::printf("%d\n", service.port());
        std::fflush(stdout);
        int received = 0;
        sigwait(&stop_signals, &received);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fake_chat: %s\n", error.what());
        return 1;
    }
    return 0;
}
