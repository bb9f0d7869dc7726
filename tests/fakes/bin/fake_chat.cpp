// fake_chat --port N [--api-key KEY]: serves the fake chat service on
// 127.0.0.1 until SIGINT or SIGTERM. Port 0 picks a free port. The port in
// use is printed as the first line of standard output.
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

#include "fakes/fake_chat.h"

int main(int argc, char** argv) {
    olb::fakes::FakeChatService::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if ((argument == "--port" || argument == "--api-key") && i + 1 < argc) {
            const std::string value = argv[++i];
            if (argument == "--port") {
                try {
                    options.port = std::stoi(value);
                } catch (const std::exception&) {
                    std::fprintf(stderr, "fake_chat: invalid port: %s\n", value.c_str());
                    return 2;
                }
            } else {
                options.api_key = value;
            }
        } else {
            std::fprintf(stderr, "usage: fake_chat --port N [--api-key KEY]\n");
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
