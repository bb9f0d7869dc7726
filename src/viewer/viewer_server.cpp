#include "viewer/viewer_server.h"

#include <array>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "term/console.h"
#include "util/browser.h"
#include "util/interrupt.h"
#include "viewer/host_check.h"
#include "viewer/request_workers.h"
#include "viewer/viewer_handler.h"

namespace olb::viewer {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Pause before accepting again after a failed accept (e.g. out of file
// descriptors), so the loop does not spin.
constexpr std::chrono::milliseconds ACCEPT_RETRY_DELAY{50};
// How long a stopping server waits for the requests still being answered
// (with the loop's poll interval, the stop takes less than a second).
constexpr std::chrono::milliseconds STOP_WAIT{700};

bool is_parse_error(const beast::error_code& ec) {
    return ec.category() == beast::error_code(http::error::bad_target).category();
}

// One connection: read one request, answer it, close.
class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(tcp::socket socket, const ViewerHandler& handler, const ServerOptions& options,
            RequestWorkers& workers, RequestWorkers& platform_workers)
        : stream_(std::move(socket)),
          handler_(handler),
          options_(options),
          workers_(workers),
          platform_workers_(platform_workers) {}

    void start() {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(options_.header_limit));
        parser_->body_limit(options_.body_limit);
        stream_.expires_after(options_.io_timeout);
        http::async_read(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
    }

  private:
    void on_read(beast::error_code ec) {
        if (ec == http::error::header_limit) {
            return send(error_reply(431, "Request header too large"));
        }
        if (ec == http::error::body_limit) {
            return send(error_reply(413, "Request body too large"));
        }
        if (ec == http::error::end_of_stream || ec == http::error::partial_message ||
            (ec && !is_parse_error(ec))) {
            // Closed, reset or timed out before a whole request: nobody to answer.
            return close();
        }
        if (ec) {
            return send(error_reply(400, "Bad request"));
        }
        const auto& request = parser_->get();
        const auto host = request[http::field::host];
        if (!is_loopback_host(std::string_view(host.data(), host.size()))) {
            return send(error_reply(403, "Forbidden"));
        }
        const auto method_text = request.method_string();
        const auto target_text = request.target();
        std::string method(method_text.data(), method_text.size());
        std::string target(target_text.data(), target_text.size());
        RequestWorkers& workers =
            may_wait_on_platform(method, target) ? platform_workers_ : workers_;
        workers.run([self = shared_from_this(), method = std::move(method),
                     target = std::move(target)]() mutable {
            std::optional<HttpReply> reply;
            try {
                reply = self->handler_.handle(method, target);
            } catch (const util::Interrupted&) {
                // The loop stops on the flag; the connection is dropped.
            } catch (...) {
                reply = error_reply(500, "Internal server error");
            }
            // Sockets are only touched on the serving thread, and the
            // session (moved into the handler) ends there too.
            auto executor = self->stream_.get_executor();
            asio::post(executor, [self = std::move(self), reply = std::move(reply)]() mutable {
                if (reply) {
                    self->send(std::move(*reply));
                } else {
                    self->close();
                }
            });
        });
    }

    void send(HttpReply reply) {
        response_.version(10);
        response_.result(reply.status);
        response_.set(http::field::server, "olb-runner");
        response_.set("Content-type", reply.content_type);
        response_.set(http::field::connection, "close");
        response_.body() = std::move(reply.body);
        response_.prepare_payload();
        stream_.expires_after(options_.io_timeout);
        http::async_write(stream_, response_,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) {
                                  return self->close();  // the client left mid-answer
                              }
                              self->finish();
                          });
    }

    // Ends the answer with a FIN, then reads and drops whatever the client
    // still sends (the rest of an oversized request) until it closes or the
    // time-out passes. Closing with unread input would send a reset, which
    // can destroy the answer before the client has read it.
    void finish() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(options_.io_timeout);
        drain();
    }

    void drain() {
        stream_.async_read_some(asio::buffer(scratch_),
                                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                    if (ec) {
                                        return self->close();
                                    }
                                    self->drain();
                                });
    }

    void close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.socket().close(ignored);
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    http::response<http::string_body> response_;
    std::array<char, 4096> scratch_{};
    const ViewerHandler& handler_;
    const ServerOptions& options_;
    RequestWorkers& workers_;
    RequestWorkers& platform_workers_;
};

}  // namespace

struct ViewerServer::Impl {
    Impl(std::filesystem::path db_path, ServerOptions opts)
        : handler(std::move(db_path), opts.reading_connections),
          options(opts),
          acceptor(io),
          retry_timer(io),
          workers(opts.request_threads),
          platform_workers(opts.platform_request_threads) {}

    void accept() {
        acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
            if (ec == asio::error::operation_aborted) {
                return;
            }
            if (ec) {
                retry_timer.expires_after(ACCEPT_RETRY_DELAY);
                retry_timer.async_wait([this](beast::error_code wait_ec) {
                    if (!wait_ec) {
                        accept();
                    }
                });
                return;
            }
            std::make_shared<Session>(std::move(socket), handler, options, workers,
                                      platform_workers)
                ->start();
            accept();
        });
    }

    ViewerHandler handler;
    ServerOptions options;
    asio::io_context io;
    tcp::acceptor acceptor;
    asio::steady_timer retry_timer;
    // End (their threads joined) before the loop and the handler they use.
    RequestWorkers workers;           // requests that never wait on the platform
    RequestWorkers platform_workers;  // those that may (may_wait_on_platform)
    std::atomic<bool> stop_requested{false};
    // A request was still being answered when `serve` stopped waiting.
    bool abandoned = false;
};

ViewerServer::ViewerServer(std::filesystem::path db_path, std::uint16_t port, ServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(db_path), options)) {
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    beast::error_code ec;
    auto& acceptor = impl_->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) {
        acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    }
    if (!ec) {
        acceptor.bind(endpoint, ec);
    }
    if (!ec) {
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        throw std::runtime_error("Cannot start the viewer on port " + std::to_string(port) + ": " +
                                 ec.message());
    }
}

ViewerServer::~ViewerServer() {
    beast::error_code ignored;
    impl_->acceptor.close(ignored);
    if (impl_->abandoned) {
        // A request thread still runs (blocked in a system call) and uses
        // what the server holds: kept, never destroyed, so that it ends
        // harmlessly whenever its call returns. Joining it could wait forever.
        static std::mutex kept_mutex;
        static auto* kept = new std::vector<Impl*>();  // reachable, so no leak is reported
        const std::lock_guard lock(kept_mutex);
        kept->push_back(impl_.release());
    }
}

std::uint16_t ViewerServer::port() const {
    return impl_->acceptor.local_endpoint().port();
}

void ViewerServer::serve() {
    util::install_interrupt_handler();
    impl_->accept();
    while (!impl_->stop_requested && !util::interrupt_requested()) {
        impl_->io.run_for(impl_->options.poll_interval);
        if (impl_->io.stopped()) {
            impl_->io.restart();
        }
    }
    // Drop the open connections and the pending accept, so a later `serve`
    // (the menu starts the viewer again) begins afresh.
    beast::error_code ignored;
    impl_->acceptor.cancel(ignored);
    impl_->retry_timer.cancel();
    impl_->io.restart();
    impl_->io.poll();
    // Requests still being answered mostly end soon (a platform request
    // sees the interrupt flag, still set here; every other wait has its
    // time-out), but one may be blocked in a system call: the server stops
    // within a second whatever they do, and leaves such threads behind.
    const auto deadline = std::chrono::steady_clock::now() + STOP_WAIT;
    const bool workers_idle = impl_->workers.wait_idle_until(deadline);
    impl_->abandoned = !(impl_->platform_workers.wait_idle_until(deadline) && workers_idle);
    if (util::interrupt_requested()) {
        util::clear_interrupt();
    }
    term::Console& console = term::Console::out();
    console.print_plain("");
    console.print_plain("Server stopped.");
}

void ViewerServer::request_stop() {
    impl_->stop_requested = true;
}

std::string viewer_url(std::uint16_t port) {
    return "http://localhost:" + std::to_string(port) + "/";
}

void start_viewer(const std::filesystem::path& db_path, std::uint16_t port, bool open_browser) {
    ViewerServer server(db_path, port);
    if (open_browser) {
        util::open_in_browser(viewer_url(server.port()));
    }
    server.serve();
}

}  // namespace olb::viewer
