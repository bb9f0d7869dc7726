// update_sandbox: runs a program in a network and mount namespace of its own
// against a fake update service, so that the program's fixed update
// addresses reach the fake and nothing else. Needs root (or CAP_SYS_ADMIN).
//
//   update_sandbox --probe
//   update_sandbox --scenario FILE --cert FILE --key FILE --hosts FILE
//                  --ca-bundle FILE --log FILE [--read-only DIR] -- PROGRAM [ARG...]
//
// Inside the namespaces: the loopback interface is brought up, FILE of
// --hosts is bind-mounted over /etc/hosts (it names the update site as
// 127.0.0.1) and the --ca-bundle over the system's CA bundle, DIR of
// --read-only is made read-only, and an HTTPS server with --cert/--key
// listens on 127.0.0.1:443. Then PROGRAM runs with this process's standard
// streams and environment; its exit status is this one's. Afterwards the
// requests the server received go to --log as a JSON array of
// {"method", "path", "headers"}.
//
// The scenario maps request paths to replies; other paths answer 404:
//   {"/api/runner/latest": {"status": 200, "body": "...", "body_file": PATH,
//     "content_type": "...", "headers": {"Location": "..."},
//     "action": "answer" | "close" | "cut" | "no_length", "cut_after": N}}
//
// Exit status 77 with a message when namespaces are not available (the
// caller skips), 125 when setting up failed; --probe only checks.
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/recording_server.h"

namespace {

using olb::fakes::RecordedRequest;
using olb::fakes::RecordingServer;
using olb::fakes::Reply;

constexpr int NO_NAMESPACES = 77;
constexpr int SETUP_FAILED = 125;
constexpr const char* SYSTEM_CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt";

struct SetupError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string errno_text() {
    return std::strerror(errno);
}

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw SetupError("cannot read " + path);
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void bind_mount(const std::string& source, const std::string& target) {
    if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        throw SetupError("cannot bind " + source + " over " + target + ": " + errno_text());
    }
}

void make_read_only(const std::string& directory) {
    bind_mount(directory, directory);
    if (::mount(nullptr, directory.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) !=
        0) {
        throw SetupError("cannot make " + directory + " read-only: " + errno_text());
    }
}

// The loopback interface starts down in a new network namespace.
void loopback_up() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    if (fd >= 0) {
        ::close(fd);
    }
    if (!up) {
        throw SetupError("cannot bring the loopback interface up: " + errno_text());
    }
}

Reply reply_for(const nlohmann::json& route) {
    std::string body = route.value("body", "");
    if (route.contains("body_file")) {
        body = read_all(route.at("body_file").get<std::string>());
    }
    const int status = route.value("status", 200);
    const std::string action = route.value("action", "answer");
    const std::string type = route.value("content_type", "application/json");
    Reply reply;
    if (action == "close") {
        reply = Reply::close_without_answer();
    } else if (action == "cut") {
        reply = Reply::cut_body(status, body, route.value("cut_after", std::size_t{0}));
        reply.content_type = type;
    } else if (action == "no_length") {
        reply = Reply::no_length(status, body, type);
    } else {
        reply = Reply::text(status, body, type);
    }
    for (const auto& [name, value] : route.value("headers", nlohmann::json::object()).items()) {
        reply.headers.emplace_back(name, value.get<std::string>());
    }
    return reply;
}

nlohmann::json request_log(const std::vector<RecordedRequest>& requests) {
    nlohmann::json log = nlohmann::json::array();
    for (const auto& request : requests) {
        nlohmann::json headers = nlohmann::json::object();
        for (const auto& [name, value] : request.headers) {
            headers[name] = value;
        }
        log.push_back({{"method", request.method}, {"path", request.path}, {"headers", headers}});
    }
    return log;
}

int run_child(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const auto& arg : command) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw SetupError("fork failed: " + errno_text());
    }
    if (pid == 0) {
        ::execv(argv[0], argv.data());
        std::cerr << "update_sandbox: cannot run " << command[0] << ": " << errno_text() << "\n";
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int usage(const std::string& problem) {
    std::cerr << "update_sandbox: " << problem << "\n"
              << "usage: update_sandbox --probe | --scenario F --cert F --key F --hosts F "
                 "--ca-bundle F --log F [--read-only DIR] -- PROGRAM [ARG...]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string scenario, cert, key, hosts, ca_bundle, log, read_only;
    bool probe = false;
    std::vector<std::string> command;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--probe") {
            probe = true;
        } else if (arg == "--") {
            command.assign(argv + i + 1, argv + argc);
            break;
        } else if (i + 1 < argc && arg.rfind("--", 0) == 0) {
            std::string* target = arg == "--scenario"    ? &scenario
                                  : arg == "--cert"      ? &cert
                                  : arg == "--key"       ? &key
                                  : arg == "--hosts"     ? &hosts
                                  : arg == "--ca-bundle" ? &ca_bundle
                                  : arg == "--log"       ? &log
                                  : arg == "--read-only" ? &read_only
                                                         : nullptr;
            if (target == nullptr) {
                return usage("unknown option " + arg);
            }
            *target = argv[++i];
        } else {
            return usage("unexpected argument " + arg);
        }
    }
    if (!probe && (scenario.empty() || cert.empty() || key.empty() || hosts.empty() ||
                   ca_bundle.empty() || log.empty() || command.empty())) {
        return usage("missing arguments");
    }

    // Before any thread starts: a thread shares the caller's namespaces.
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
        std::cerr << "update_sandbox: network and mount namespaces are not available ("
                  << errno_text() << "); run as root\n";
        return NO_NAMESPACES;
    }
    // Nothing mounted here may reach the caller's mount namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        std::cerr << "update_sandbox: cannot make the mounts private: " << errno_text() << "\n";
        return NO_NAMESPACES;
    }
    if (probe) {
        return 0;
    }

    try {
        const auto routes = nlohmann::json::parse(read_all(scenario));
        loopback_up();
        bind_mount(hosts, "/etc/hosts");
        bind_mount(ca_bundle, SYSTEM_CA_BUNDLE);
        if (!read_only.empty()) {
            make_read_only(read_only);
        }

        RecordingServer::Options options;
        options.tls = true;
        options.port = 443;
        options.cert_file = cert;
        options.key_file = key;
        RecordingServer server(options);
        server.set_handler([routes](const RecordedRequest& request) {
            const auto route = routes.find(request.path);
            return route == routes.end() ? Reply::text(404, "Not found") : reply_for(*route);
        });

        const int status = run_child(command);
        std::ofstream(log) << request_log(server.requests()).dump(2);
        return status;
    } catch (const std::exception& error) {
        std::cerr << "update_sandbox: " << error.what() << "\n";
        return SETUP_FAILED;
    }
}
