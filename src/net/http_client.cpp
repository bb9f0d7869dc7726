#include "net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "net/trusted_certificates.h"
#include "net/url.h"
#include "util/ascii.h"
#include "util/interrupt.h"
#include "util/utf8.h"
#include "util/version.h"

// PREREQFUNCTION (7.80) tells when a connection is ready and the request is
// about to be sent, which is where the send and read time-outs start.
#if LIBCURL_VERSION_NUM < 0x075000
#error "libcurl 7.80 or later is required"
#endif

namespace olb::net {

namespace {

using Clock = std::chrono::steady_clock;

// The longest a transfer waits inside curl before the loop looks at the
// interrupt flag and the phase time-outs again.
constexpr std::chrono::milliseconds MAX_WAIT_SLICE{50};

void ensure_global_init() {
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (result != CURLE_OK) {
        throw TransportError(std::string("Could not initialise libcurl: ") +
                             curl_easy_strerror(result));
    }
}

// Default headers first, then the request's own; a later header replaces an
// earlier one of the same name.
Headers merge_headers(const Headers& defaults, const Headers& extra) {
    Headers merged;
    auto put = [&merged](const std::pair<std::string, std::string>& header) {
        auto it = std::find_if(merged.begin(), merged.end(), [&](const auto& h) {
            return util::equals_ignoring_case(h.first, header.first);
        });
        if (it != merged.end()) {
            it->second = header.second;
        } else {
            merged.push_back(header);
        }
    };
    for (const auto& header : defaults) {
        put(header);
    }
    for (const auto& header : extra) {
        put(header);
    }
    return merged;
}

std::string trim_line(std::string_view text) {
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

void append(Slist& list, const std::string& line) {
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (next == nullptr) {
        throw std::bad_alloc();
    }
    list.release();
    list.reset(next);
}

bool is_connect_failure(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return true;
        default:
            return false;
    }
}

// The peer reset or closed the connection before the answer was complete.
bool is_dropped_connection(CURLcode code) {
    switch (code) {
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
            return true;
        default:
            return false;
    }
}

// How a transfer loop ended: curl's result, or the time-out that stopped it.
struct TransferEnd {
    CURLcode result = CURLE_OK;
    std::optional<std::string> timed_out;
};

// The request's header lines: the client's defaults merged with its own.
// "Name;" is curl's way of sending a header with an empty value; the empty
// "Expect:" drops the 100-continue round trip before larger bodies.
Slist request_headers(const Headers& defaults, const Headers& own) {
    Slist list;
    for (const auto& [name, value] : merge_headers(defaults, own)) {
        append(list, value.empty() ? name + ";" : name + ": " + value);
    }
    append(list, "Expect:");
    return list;
}

}  // namespace

struct HttpClient::Impl {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    char error_text[CURL_ERROR_SIZE] = {};

    // State of the transfer in progress.
    std::size_t max_body = 0;
    std::string body;
    Headers headers;
    const BodySink* sink = nullptr;  // a streamed body goes here instead of `body`
    Response head;                   // status and headers handed to the sink
    bool head_ready = false;
    std::exception_ptr sink_error;
    bool body_too_large = false;
    bool connected = false;
    curl_off_t upload_total = 0;
    curl_off_t uploaded = 0;
    curl_off_t downloaded = 0;
    Clock::time_point last_activity;

    explicit Impl(const ClientOptions& options) {
        ensure_global_init();
        multi = curl_multi_init();
        easy = curl_easy_init();
        if (multi == nullptr || easy == nullptr) {
            release();
            throw TransportError("Could not create an HTTP connection handle");
        }
        configure(options);
    }
    ~Impl() { release(); }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    void release() {
        // The connection cache lives in the multi handle; cleaning it up
        // closes the pooled connections.
        if (easy != nullptr) {
            curl_easy_cleanup(easy);
            easy = nullptr;
        }
        if (multi != nullptr) {
            curl_multi_cleanup(multi);
            multi = nullptr;
        }
    }

    // The options that are the same for every request of the client.
    void configure(const ClientOptions& options) {
        const std::string user_agent =
            std::string(util::PROGRAM_NAME) + "/" + std::string(util::PROGRAM_VERSION);
        const long connect_ms = static_cast<long>(std::max<std::int64_t>(
            1, std::chrono::duration_cast<std::chrono::milliseconds>(options.timeouts.connect)
                   .count()));
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        // The system's certificate authorities, not the ones libcurl was
        // built to look for (a static build knows only the build machine's).
        if (const auto& trusted = system_trusted_certificates()) {
            curl_easy_setopt(easy, CURLOPT_CAINFO,
                             trusted->file.empty() ? nullptr : trusted->file.c_str());
            curl_easy_setopt(easy, CURLOPT_CAPATH,
                             trusted->dir.empty() ? nullptr : trusted->dir.c_str());
        }
#if defined(_WIN32)
        // Windows checks revocation where a certificate names a list or a
        // responder, and goes on where none can be reached (a private CA).
        curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS,
                         static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
#endif
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connect_ms);
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, options.follow_redirects ? 1L : 0L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, user_agent.c_str());  // curl copies it
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::on_body);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::on_header);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Impl::on_progress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Impl::on_connected);
        curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
    }

    void start_transfer(std::size_t body_cap, curl_off_t to_upload, const BodySink* body_sink) {
        max_body = body_cap;
        body = std::string();
        headers.clear();
        sink = body_sink;
        head = Response();
        head_ready = false;
        sink_error = nullptr;
        body_too_large = false;
        connected = false;
        upload_total = to_upload;
        uploaded = 0;
        downloaded = 0;
        error_text[0] = '\0';
        last_activity = Clock::now();
    }

    void touch() {
        last_activity = Clock::now();
    }

    static size_t on_body(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Impl*>(user);
        const size_t length = size * count;
        if (self->sink != nullptr) {
            return self->to_sink(data, length);
        }
        if (length > self->max_body - self->body.size() ||
            (self->body.empty() && self->announced_length() > self->max_body)) {
            self->body_too_large = true;
            return 0;  // makes curl stop with a write error: the rest is never read
        }
        self->make_room(length);
        self->body.append(data, length);
        self->touch();
        return length;
    }

    // The body's length as the answer's headers announce it (Content-Length),
    // 0 when they announce none.
    std::size_t announced_length() const {
        curl_off_t announced = -1;
        if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK ||
            announced <= 0) {
            return 0;
        }
        return static_cast<std::size_t>(announced);
    }

    // Room in `body` for `length` more bytes, never more than the cap: the
    // announced length at once when there is one, else twice the room so far.
    void make_room(std::size_t length) {
        const std::size_t needed = body.size() + length;
        if (needed <= body.capacity()) {
            return;
        }
        std::size_t room = std::max(needed, 2 * body.capacity());
        if (body.empty()) {
            room = std::max(needed, announced_length());
        }
        body.reserve(std::min(room, max_body));
    }

    // Hands a piece of a streamed body to the sink. Nothing may be thrown
    // through curl: a failure of the sink is kept and ends the transfer.
    size_t to_sink(const char* data, size_t length) {
        try {
            if (!head_ready) {
                curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &head.status);
                head.headers = headers;
                head_ready = true;
            }
            (*sink)(head, std::string_view(data, length));
        } catch (...) {
            sink_error = std::current_exception();
            return 0;  // makes curl stop with a write error
        }
        touch();
        return length;
    }

    static size_t on_header(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Impl*>(user);
        const size_t length = size * count;
        self->touch();
        std::string_view line(data, length);
        if (line.rfind("HTTP/", 0) == 0) {
            // A new status line: an interim answer or a redirect came before.
            self->headers.clear();
            self->head_ready = false;
            return length;
        }
        const auto colon = line.find(':');
        if (colon != std::string_view::npos) {
            self->headers.emplace_back(trim_line(line.substr(0, colon)),
                                       trim_line(line.substr(colon + 1)));
        }
        return length;
    }

    // Sets the request's address, headers (`header_list`, which must outlive
    // the transfer), method and body on the handle; returns the size of the
    // body sent. Setting GET first clears what an earlier request's method
    // left behind.
    curl_off_t prepare(const Request& request, const std::string& url, const Slist& header_list) {
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list.get());
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);

        curl_off_t upload_size = 0;
        if (request.method == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else if (request.method != "GET") {
            if (request.method != "POST") {
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
            }
            if (request.body || request.method == "POST") {
                // curl reads the body from the request itself, which outlives the transfer.
                upload_size = request.body ? static_cast<curl_off_t>(request.body->size()) : 0;
                curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, upload_size);
                curl_easy_setopt(easy, CURLOPT_POSTFIELDS,
                                 request.body ? request.body->data() : "");
            }
        }
        return upload_size;
    }

    // Runs the prepared transfer until curl finishes it or a time-out stops
    // it, looking at the interrupt flag and the time-outs between waits of
    // at most MAX_WAIT_SLICE. However it ends, the transfer is removed from
    // the multi handle (an unfinished one's connection is closed) and the
    // handle lets go of the request's header list.
    TransferEnd transfer(const Timeouts& timeouts, const std::string& url) {
        if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
            throw TransportError("Could not start the HTTP request to " + url);
        }
        TransferEnd end;
        try {
            end = run_until_done(timeouts, url);
        } catch (...) {
            curl_multi_remove_handle(multi, easy);
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
            body = std::string();
            throw;
        }
        curl_multi_remove_handle(multi, easy);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
        return end;
    }

    // Throws what the transfer failed with, if it did: the sink's own error,
    // a time-out, a body over `max_body_bytes`, or curl's failure mapped to
    // ConnectError, TimeoutError, DroppedError or TransportError.
    void throw_failure(const TransferEnd& end, const std::string& url, std::size_t max_body_bytes) {
        if (sink_error) {
            std::rethrow_exception(std::exchange(sink_error, nullptr));
        }
        if (end.timed_out) {
            throw TimeoutError(*end.timed_out);
        }
        if (body_too_large) {
            throw BodyTooLargeError("The answer from " + url + " is larger than " +
                                    std::to_string(max_body_bytes) + " bytes");
        }
        if (end.result == CURLE_OK) {
            return;
        }
        std::string message = error_text[0] != '\0' ? std::string(error_text)
                                                    : std::string(curl_easy_strerror(end.result));
        if (is_connect_failure(end.result)) {
            throw ConnectError(message);
        }
        if (end.result == CURLE_OPERATION_TIMEDOUT) {
            throw TimeoutError(message);
        }
        if (is_dropped_connection(end.result)) {
            throw DroppedError(message);
        }
        throw TransportError(message);
    }

  private:
    // The transfer loop of transfer().
    TransferEnd run_until_done(const Timeouts& timeouts, const std::string& url) {
        const std::optional<Clock::time_point> deadline =
            timeouts.total ? std::optional<Clock::time_point>(Clock::now() + *timeouts.total)
                           : std::nullopt;
        const auto timed_out = [&url](bool sending, const std::string& why) {
            return std::string(sending ? "Timed out sending the request to "
                                       : "Timed out waiting for the answer from ") +
                   url + " (" + why + ")";
        };
        while (true) {
            int running = 0;
            const CURLMcode code = curl_multi_perform(multi, &running);
            if (code != CURLM_OK) {
                throw TransportError(curl_multi_strerror(code));
            }
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                    return {message->data.result, std::nullopt};
                }
            }

            auto wait = MAX_WAIT_SLICE;
            bool sending = false;
            const auto limit = phase_timeout(timeouts, sending);
            if (deadline) {
                const auto now = Clock::now();
                if (now >= *deadline) {
                    return {
                        CURLE_OK,
                        timed_out(sending, "not done within " +
                                               std::to_string(timeouts.total->count()) + " ms")};
                }
                wait =
                    std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(*deadline - now));
            }
            if (limit) {
                const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(
                    Clock::now() - last_activity);
                if (idle >= *limit) {
                    return {CURLE_OK,
                            timed_out(sending,
                                      "no data for " + std::to_string(limit->count()) + " ms")};
                }
                wait = std::min(wait, *limit - idle);
            }
            util::poll();
            curl_multi_poll(multi, nullptr, 0,
                            static_cast<int>(std::max<std::int64_t>(1, wait.count())), nullptr);
        }
    }

  public:
    static int on_progress(void* user, curl_off_t /*dltotal*/, curl_off_t dlnow,
                           curl_off_t /*ultotal*/, curl_off_t ulnow) {
        auto* self = static_cast<Impl*>(user);
        if (dlnow != self->downloaded || ulnow != self->uploaded) {
            self->downloaded = dlnow;
            self->uploaded = ulnow;
            self->touch();
        }
        return 0;
    }

    static int on_connected(void* user, char* /*remote_ip*/, char* /*local_ip*/,
                            int /*remote_port*/, int /*local_port*/) {
        auto* self = static_cast<Impl*>(user);
        self->connected = true;
        self->touch();
        return CURL_PREREQFUNC_OK;
    }

    // The time-out of the phase the transfer is in, or none while curl is
    // still connecting (its own connect time-out applies then).
    std::optional<std::chrono::milliseconds> phase_timeout(const Timeouts& timeouts,
                                                           bool& sending) const {
        if (!connected) {
            return std::nullopt;
        }
        sending = uploaded < upload_total;
        return sending ? timeouts.send : timeouts.read;
    }
};

HttpClient::HttpClient(ClientOptions options) : options_(std::move(options)) {}

HttpClient::~HttpClient() = default;

void HttpClient::close() {
    impl_.reset();
}

Response HttpClient::get(const std::string& path, const Query& query) {
    Request request;
    request.method = "GET";
    request.path = path;
    request.query = query;
    return send(request);
}

Response HttpClient::post_json(const std::string& path, std::string json_body,
                               const Headers& headers) {
    Request request;
    request.method = "POST";
    request.path = path;
    request.headers = merge_headers({{"Content-Type", "application/json"}}, headers);
    request.body = std::move(json_body);
    return send(request);
}

Response HttpClient::send(const Request& request) {
    util::poll();
    if (!impl_) {
        impl_ = std::make_unique<Impl>(options_);
    }
    Impl& impl = *impl_;

    const std::string url = build_url(options_.base_url, request.path, request.query);
    if (needs_trusted_certificates(url) && !system_trusted_certificates()) {
        throw TransportError(std::string(NO_TRUSTED_CERTIFICATES));
    }
    const Slist header_list = request_headers(options_.default_headers, request.headers);
    const curl_off_t upload_size = impl.prepare(request, url, header_list);
    impl.start_transfer(options_.max_body_bytes, upload_size,
                        request.body_sink ? &request.body_sink : nullptr);
    const TransferEnd end = impl.transfer(options_.timeouts, url);

    // The body leaves the client whatever happens next, so a failed
    // transfer's buffer is not kept until the next request.
    std::string body = std::exchange(impl.body, std::string());
    impl.sink = nullptr;
    impl.throw_failure(end, url, options_.max_body_bytes);

    Response response;
    curl_easy_getinfo(impl.easy, CURLINFO_RESPONSE_CODE, &response.status);
    response.headers = std::move(impl.headers);
    // Most answers are valid already; only broken ones pay for the copy.
    response.body = util::is_valid_utf8(body) ? std::move(body) : util::repair_utf8(body);
    return response;
}

}  // namespace olb::net
