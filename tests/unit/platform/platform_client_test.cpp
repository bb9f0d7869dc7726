/*
 * Drives PlatformAPIClient and get_user_info_sync over sockets and checks both sides: the request
 * the server recorded, and the document or error the caller got. Replies come from the fake
 * platform's own routes, from a handler or from a queue, which has to be filled before the call.
 * Failed calls go through api_error, which turns the exception into a Failure that can be
 * compared, and has_cause looks at the exception beneath it. The client reports failures as
 * PlatformAPIError, while get_user_info_sync answers many of them with an empty result.
 */
#include "platform/platform_client.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "config/config.h"
#include "fakes/fake_platform.h"
#include "fakes/recording_server.h"
#include "util/interrupt.h"

namespace olb::platform {
namespace {
using fakes::FakePlatform;
using fakes::RecordedRequest;
using fakes::Reply;
using nlohmann::ordered_json;
using namespace std::chrono_literals;

// The fake platform accepts this key and answers 401 to "wrong", as a test below relies on.
const std::string KEY = fakes::FAKE_PLATFORM_KEY;

// What a failed call threw: the PlatformAPIError's message, status and cause.
struct Failure {
    std::string message;
    std::optional<long> status;
    // Null when the error was thrown without another one nested in it.
    std::exception_ptr cause;
};

// Catches PlatformAPIError and nothing else, so another exception type leaves the helper and fails
// the test. When nothing is thrown, the failure is recorded and an empty Failure returned, which
// lets the caller's checks run on.
Failure api_error(const std::function<void()>& call) {
    try {
        call();
    } catch (const PlatformAPIError& error) {
        Failure failure{error.what(), error.status_code(), nullptr};
        // std::throw_with_nested throws a type derived from both the error and
        // std::nested_exception. Catching by reference keeps that type, so the cast finds the
        // nested part; it gives null for an error thrown plainly.
        if (auto nested = dynamic_cast<const std::nested_exception*>(&error)) {
            failure.cause = nested->nested_ptr();
        }
        return failure;
    }
    ADD_FAILURE() << "no PlatformAPIError thrown";
    return {};
}

// True when the failure's cause is a T.
template <typename T>
bool has_cause(const Failure& failure) {
    if (!failure.cause) {
        return false;
    }
    // An exception_ptr does not show its type, so it is thrown again and matched by catch, which
    // also accepts types derived from T.
    try {
        std::rethrow_exception(failure.cause);
    } catch (const T&) {
        return true;
    } catch (...) {
        return false;
    }
}

TEST(PlatformAPIClient, SendsEachOperationToItsPathWithTheRightQuery) {
    struct Case {
        const char* name;
        std::function<ordered_json(PlatformAPIClient&)> call;
        const char* path;
        const char* query;
    };
    // Leaving out the version, "current", "" and nullopt all send get_questions without a query,
    // while get_judge_prompts names the current version outright.
    const Case cases[] = {
        {"versions", [](auto& c) { return c.list_versions(); }, "/api/runner/versions", ""},
        {"versions with drafts", [](auto& c) { return c.list_versions(true); },
         "/api/runner/versions", "include_drafts=true"},
        {"questions, default", [](auto& c) { return c.get_questions(); }, "/api/runner/questions",
         ""},
        {"questions, current", [](auto& c) { return c.get_questions("current"); },
         "/api/runner/questions", ""},
        {"questions, empty", [](auto& c) { return c.get_questions(""); }, "/api/runner/questions",
         ""},
        {"questions, absent", [](auto& c) { return c.get_questions(std::nullopt); },
         "/api/runner/questions", ""},
        {"questions, named", [](auto& c) { return c.get_questions("1.0.0"); },
         "/api/runner/questions", "version=1.0.0"},
        {"judge prompts, default", [](auto& c) { return c.get_judge_prompts(); },
         "/api/runner/judge-prompts", "version=current"},
        {"judge prompts, named", [](auto& c) { return c.get_judge_prompts("1.0.0"); },
         "/api/runner/judge-prompts", "version=1.0.0"},
        {"user info", [](auto& c) { return c.get_user_info(); }, "/api/runner/user-info", ""},
    };
    FakePlatform platform;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlatformAPIClient client(KEY, platform.base_url());
        ordered_json answer = c.call(client);
        EXPECT_TRUE(answer.is_object());
        RecordedRequest request = platform.server().last_request();
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.path, c.path);
        EXPECT_EQ(request.query, c.query);
        EXPECT_EQ(request.header("X-API-Key"), KEY);
        EXPECT_EQ(request.header("User-Agent"), "olb-runner/0.1.1");
    }
}

TEST(PlatformAPIClient, ReturnsTheDocumentWithItsMemberOrder) {
    FakePlatform platform;
    PlatformAPIClient client(KEY, platform.base_url());
    ordered_json set = client.get_questions("1.0.0");
    EXPECT_EQ(set.begin().key(), "version");
    EXPECT_EQ(set["questions"].size(), 10u);
    EXPECT_EQ(set, fakes::FakePlatformOptions::sample().questions);
}

TEST(PlatformAPIClient, EncodesTheVersionQueryValue) {
    FakePlatform platform;
    PlatformAPIClient client(KEY, platform.base_url());
    // The fake platform has no such version, so the call throws, but the request was recorded
    // before that. Sent unescaped, the value would end at "&" and x would arrive as a parameter of
    // its own.
    EXPECT_THROW(client.get_questions("1.0 beta&x=y"), PlatformAPIError);
    RecordedRequest request = platform.server().last_request();
    EXPECT_EQ(request.param("version"), "1.0 beta&x=y");
    EXPECT_FALSE(request.param("x").has_value());
}

TEST(PlatformAPIClient, TrailingSlashesOfTheBaseAddressAreDropped) {
    fakes::RecordingServer server;
    // Gives the same answer whatever path is asked, so the recorded path alone shows how the
    // address was joined.
    server.set_handler([](const RecordedRequest&) { return Reply::json(200, "{}"); });
    PlatformAPIClient plain(KEY, server.base_url() + "///");
    EXPECT_EQ(plain.base_url(), server.base_url());
    plain.list_versions();
    EXPECT_EQ(server.last_request().path, "/api/runner/versions");

    PlatformAPIClient prefixed(KEY, server.base_url() + "/platform/");
    prefixed.list_versions();
    EXPECT_EQ(server.last_request().path, "/platform/api/runner/versions");

    EXPECT_EQ(PlatformAPIClient(KEY).base_url(), "https://api.orlenta-benchmark.org");
}

TEST(PlatformAPIClient, ReusesOneConnectionUntilClosed) {
    FakePlatform platform;
    PlatformAPIClient client(KEY, platform.base_url());
    client.list_versions();
    client.get_questions();
    client.close();
    client.close();  // idempotent
    client.get_user_info();
    std::vector<RecordedRequest> requests = platform.requests();
    ASSERT_EQ(requests.size(), 3u);
    // remote_port is the client's end of the connection: the same port twice means the connection
    // was reused, and a new one after close() means that the next call opened another.
    EXPECT_EQ(requests[0].remote_port, requests[1].remote_port);
    EXPECT_NE(requests[1].remote_port, requests[2].remote_port);
}

TEST(PlatformAPIClient, MapsFailedStatusesToErrors) {
    struct Case {
        Reply reply;
        std::string message;
        long status;
    };
    // A huge error body is cut where the message reaches 2,000 code points.
    const std::string huge(100000, 'x');
    // "API error: é" is 12 code points, so 1,988 of the 100,000 x fit and 98,012 are reported as
    // cut. The é takes two bytes, so counting bytes would give another result.
    const std::string kept = "API error: é" + std::string(2000 - 12, 'x');
    // The statuses 401, 404 and 429 get fixed words and their bodies are dropped; the other rows
    // show the body as received after "API error: ", JSON and line breaks included.
    const Case cases[] = {
        {Reply::json(401, R"({"detail": "bad key"})"), "Invalid or missing API key", 401},
        {Reply::json(404, R"({"detail": "Version not found"})"), "Resource not found", 404},
        {Reply::json(429, "{}"), "Rate limit exceeded. Please try again later.", 429},
        {Reply::text(500, "Internal Server Error"), "API error: Internal Server Error", 500},
        {Reply::json(403, R"({"detail": "Forbidden"})"), R"(API error: {"detail": "Forbidden"})",
         403},
        {Reply::text(400, ""), "API error: ", 400},
        {Reply::text(503, "down\nfor maintenance"), "API error: down\nfor maintenance", 503},
        {Reply::text(500, "é" + huge),
         kept + " … (" + std::to_string(huge.size() - 1988) + " more characters)", 500},
    };
    FakePlatform platform;
    PlatformAPIClient client(KEY, platform.base_url());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A queued reply takes the place of the platform's own answer for the next request;
        // without it version 1.0.0 would be found.
        platform.server().enqueue(c.reply);
        Failure error = api_error([&] { client.get_questions("1.0.0"); });
        EXPECT_EQ(error.message, c.message);
        EXPECT_EQ(error.status, c.status);
    }
}

TEST(PlatformAPIClient, WrongKeyAndUnknownVersionComeFromThePlatform) {
    FakePlatform platform;
    Failure wrong_key =
        api_error([&] { PlatformAPIClient("wrong", platform.base_url()).list_versions(); });
    EXPECT_EQ(wrong_key.status, 401);
    EXPECT_EQ(platform.server().last_request().header("X-API-Key"), "wrong");

    // An empty key still goes out, as an empty header value.
    std::string raw;
    // raw is declared before the server and so outlives the handler that writes to it.
    fakes::RawServer raw_server([&raw](int socket) {
        raw = fakes::RawServer::read_request(socket);
        fakes::RawServer::write_all(
            socket,
            "HTTP/1.1 401 Unauthorized\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    });
    Failure empty_key =
        api_error([&] { PlatformAPIClient("", raw_server.base_url()).list_versions(); });
    EXPECT_EQ(empty_key.status, 401);
    // The leading line break makes the match start at the beginning of a header line.
    EXPECT_NE(raw.find("\r\nX-API-Key:"), std::string::npos) << raw;

    Failure missing =
        api_error([&] { PlatformAPIClient(KEY, platform.base_url()).get_questions("9.9.9"); });
    EXPECT_NE(missing.message.find("not found"), std::string::npos);
}

TEST(PlatformAPIClient, BodiesThatAreNotJsonFailInTheProgramsWords) {
    const Reply cases[] = {
        Reply::text(204, ""),
        Reply::text(200, "<html>maintenance</html>", "text/html"),
        Reply::text(302, "", "text/plain"),
    };
    fakes::RecordingServer server;
    PlatformAPIClient client(KEY, server.base_url());
    for (Reply reply : cases) {
        SCOPED_TRACE(reply.status);
        reply.headers = {{"Location", "/api/runner/elsewhere"}};
        server.clear_requests();
        // Order matters: the row's reply answers the call, and the spare one stays queued unless a
        // redirect is followed. A second request would show in request_count.
        server.enqueue(reply);
        server.enqueue(Reply::json(200, "{}"));  // what a followed redirect would get
        const Failure failure = api_error([&] { client.list_versions(); });
        EXPECT_EQ(failure.message.rfind("The Platform API's answer is not JSON (", 0), 0u)
            << failure.message;
        EXPECT_FALSE(failure.status);
        EXPECT_EQ(server.request_count(), 1u);  // redirects are not followed
        server.clear_requests();
        // Left in the queue, the spare reply would answer the next row's call in place of that
        // row's own.
        client.list_versions();  // drains the second reply
    }
}

// Every answer is read by the program's JSON reader: nothing deeper than 128
// levels is built (50,000 levels overflowed the stack), the reader's own
// words are shown (cut short), and an id of any length keeps its digits.
TEST(PlatformAPIClient, AnswersTooDeepOrCutOffFailAndLongIdsKeepTheirDigits) {
    const std::string ten_mb(10u << 20, '[');
    std::string deep_objects;
    // Five bytes open one object, so the text ends up about 2.1 million levels deep.
    while (deep_objects.size() < ten_mb.size()) {
        deep_objects += R"({"a":)";
    }
    const std::string digits(400, '7');
    const std::string deep = "The Platform API's answer is nested more than 128 levels deep";
    struct Case {
        const char* name;
        std::string body;
        std::string message;  // empty: read, with the long id
    };
    // In the row "cut off" the body is 39 bytes long and ends inside a string, so the message
    // gives its full length.
    const Case cases[] = {
        {"10 MB of [", ten_mb, deep},
        {"10 MB of {\"a\":", deep_objects, deep},
        {"deep in a question",
         R"({"questions": [{"id": 1, "content": )" + std::string(50000, '[') + "]}", deep},
        {"cut off", R"({"versions": [{"semantic_version": "1.0)",
         "The Platform API's answer is not JSON (cut off after 39 bytes)"},
        {"long id", R"({"questions": [{"id": )" + digits + R"(, "content": "Q"}]})", ""},
    };
    fakes::RecordingServer server;
    PlatformAPIClient client(KEY, server.base_url());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two copies, as the client and get_user_info_sync send one request each.
        server.enqueue(Reply::json(200, c.body));
        server.enqueue(Reply::json(200, c.body));
        if (c.message.empty()) {
            EXPECT_EQ(client.get_questions()["questions"][0]["id"], digits);
            EXPECT_EQ(get_user_info_sync(KEY, server.base_url())->at("questions")[0]["id"], digits);
            continue;
        }
        const Failure failure = api_error([&] { client.get_questions(); });
        EXPECT_EQ(failure.message, c.message);
        EXPECT_FALSE(failure.status);
        // get_user_info_sync throws here too: a 200 with an unreadable body is an error and not an
        // empty result.
        EXPECT_EQ(api_error([&] { get_user_info_sync(KEY, server.base_url()); }).message,
                  c.message);
    }
}

TEST(PlatformAPIClient, TransportFailuresBecomeNetworkErrors) {
    fakes::RefusingPort refusing;
    Failure refused =
        api_error([&] { PlatformAPIClient(KEY, refusing.base_url()).list_versions(); });
    EXPECT_EQ(refused.message.rfind("Network error: ", 0), 0u) << refused.message;
    EXPECT_GT(refused.message.size(), std::string("Network error: ").size());
    EXPECT_FALSE(refused.status.has_value());
    // Here no connection came about at all. Further down the server takes the request and closes
    // without answering, so the cause asked for is TransportError.
    EXPECT_TRUE(has_cause<net::ConnectError>(refused));

    fakes::RecordingServer server;
    server.enqueue(Reply::close_without_answer());
    Failure closed = api_error([&] { PlatformAPIClient(KEY, server.base_url()).list_versions(); });
    EXPECT_EQ(closed.message.rfind("Network error: ", 0), 0u) << closed.message;
    EXPECT_FALSE(closed.status.has_value());
    EXPECT_TRUE(has_cause<net::TransportError>(closed));
}

TEST(PlatformAPIClient, TimeOutsBecomeRequestTimedOut) {
    fakes::RecordingServer server;
    server.enqueue(Reply::never_answer());
    // The default read limit is 30 s, so a short one keeps the test quick.
    PlatformAPIClient client(KEY, server.base_url(), net::Timeouts::all(200ms));
    Failure error = api_error([&] { client.list_versions(); });
    EXPECT_EQ(error.message, "Request timed out");
    EXPECT_FALSE(error.status.has_value());
    EXPECT_TRUE(has_cause<net::TimeoutError>(error));

    // The client is still usable afterwards.
    server.set_handler([](const RecordedRequest&) { return Reply::json(200, R"({"ok": 1})"); });
    EXPECT_EQ(client.list_versions()["ok"], 1);
}

TEST(PlatformAPIClient, AnswerThatKeepsTricklingHitsTheRequestDeadline) {
    // No request is sent here; these lines read the limits a client gets by default.
    EXPECT_EQ(PlatformAPIClient(KEY).timeouts().read, 30000ms);
    EXPECT_EQ(PlatformAPIClient(KEY).timeouts().total, 120000ms);

    fakes::RawServer trickle([](int socket) {
        fakes::RawServer::read_request(socket);
        fakes::RawServer::write_all(socket, "HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n");
        // A byte arrives about every 20 ms, well within the 2,000 ms limit, so the 300 ms for the
        // whole request must end the call, after some 15 of the 10,000 bytes. The loop also stops
        // when write_all fails, as it does once the client is gone; running to its end would take
        // 200 s.
        for (int i = 0; i < 10000 && fakes::RawServer::write_all(socket, " "); ++i) {
            std::this_thread::sleep_for(20ms);
        }
    });
    PlatformAPIClient client(KEY, trickle.base_url(), net::Timeouts::all(2000ms, 300ms));
    Failure error = api_error([&] { client.list_versions(); });
    EXPECT_EQ(error.message, "Request timed out");
    EXPECT_TRUE(has_cause<net::TimeoutError>(error));
}

TEST(PlatformAPIClient, InterruptIsNotWrapped) {
    fakes::RecordingServer server;
    server.enqueue(Reply::never_answer());
    PlatformAPIClient client(KEY, server.base_url());
    // The interrupt waits until the server has the request, so it hits a call already waiting for
    // its answer and not one about to start.
    std::thread interrupter([&server] {
        server.wait_for_requests(1);
        util::request_interrupt();
    });
    EXPECT_THROW(client.list_versions(), util::Interrupted);
    // A std::thread destroyed while still joinable ends the program. The interrupt is cleared
    // afterwards because it reaches across threads and would otherwise still be pending for later
    // tests.
    interrupter.join();
    util::clear_interrupt();
}

TEST(PlatformAPIClient, DraftVersionsOnlyWhenAsked) {
    FakePlatform platform;
    PlatformAPIClient client(KEY, platform.base_url());
    auto semantic_versions = [](const ordered_json& list) {
        std::vector<std::string> names;
        for (const ordered_json& entry : list["versions"]) {
            names.push_back(entry["semantic_version"]);
        }
        return names;
    };
    EXPECT_EQ(semantic_versions(client.list_versions()),
              (std::vector<std::string>{"1.0.0", "0.9.0"}));
    EXPECT_EQ(semantic_versions(client.list_versions(true)),
              (std::vector<std::string>{"1.0.0", "0.9.0", "1.1.0-draft"}));
}

TEST(PlatformAPIClient, KeyWithALineBreakIsRefusedWithoutAnyRequest) {
    FakePlatform platform;
    // Creating the client does not fail; the key is refused when a call is made. Sent as it is,
    // the line break would end the header and start another one.
    PlatformAPIClient client(KEY + "\r\nX-Injected: 1", platform.base_url());
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { client.list_versions(); }, [&] { client.get_questions("1.0.0"); }}) {
        Failure error = api_error(call);
        EXPECT_EQ(error.message,
                  "The Platform API key (platform.api_key) contains a control character (such "
                  "as a line break); set it again with 'olb-runner config'.");
        EXPECT_FALSE(error.status.has_value());
    }
    EXPECT_EQ(platform.server().request_count(), 0u);

    // Made from the configuration, it names where the key came from.
    config::Config config;
    config.platform.url = platform.base_url();
    // The variable is needed just while apply_environment_keys() runs. It is removed right after,
    // as the environment is shared with the other tests of this process.
    setenv("OLB_PLATFORM_API_KEY", (KEY + "\r\nX-Injected: 1").c_str(), 1);
    config.apply_environment_keys();
    unsetenv("OLB_PLATFORM_API_KEY");
    auto from_environment = PlatformAPIClient::from_config(config);
    EXPECT_EQ(api_error([&] { from_environment.list_versions(); }).message,
              "The Platform API key (environment variable OLB_PLATFORM_API_KEY) contains a "
              "control character (such as a line break); set OLB_PLATFORM_API_KEY again without "
              "it.");
    EXPECT_EQ(platform.server().request_count(), 0u);
}

TEST(GetUserInfoSync, ReturnsTheDocumentOrNothing) {
    FakePlatform platform;
    platform.routes().set_role("admin");
    // The added slash shows that this function drops it as the client does: the path recorded
    // below starts with a single one.
    std::optional<ordered_json> info = get_user_info_sync(KEY, platform.base_url() + "/");
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ((*info)["role"], "admin");
    EXPECT_EQ((*info)["is_admin"], true);
    RecordedRequest request = platform.server().last_request();
    EXPECT_EQ(request.path, "/api/runner/user-info");
    EXPECT_EQ(request.header("User-Agent"), "olb-runner/0.1.1");
    EXPECT_EQ(request.header("X-API-Key"), KEY);

    platform.server().clear_requests();
    // Without a usable key nothing is sent, be it empty, absent or holding a line break. The
    // client, by contrast, does send an empty key.
    EXPECT_FALSE(get_user_info_sync("", platform.base_url()).has_value());
    EXPECT_FALSE(get_user_info_sync(std::nullopt, platform.base_url()).has_value());
    EXPECT_FALSE(get_user_info_sync(KEY + "\r\nX-Injected: 1", platform.base_url()).has_value());
    EXPECT_EQ(platform.server().request_count(), 0u);

    EXPECT_FALSE(get_user_info_sync("wrong", platform.base_url()).has_value());
    // A 201 with readable JSON still gives nothing: a success status other than 200 is not enough
    // here.
    const Reply others[] = {Reply::json(403, "{}"), Reply::json(201, "{}"),
                            Reply::close_without_answer()};
    for (const Reply& reply : others) {
        platform.server().enqueue(reply);
        EXPECT_FALSE(get_user_info_sync(KEY, platform.base_url()).has_value());
    }
    fakes::RefusingPort refusing;
    EXPECT_FALSE(get_user_info_sync(KEY, refusing.base_url()).has_value());

    // The failures up to here give an empty result; a 200 whose body cannot be read throws
    // instead.
    platform.server().enqueue(Reply::text(200, "not json"));
    EXPECT_THROW(get_user_info_sync(KEY, platform.base_url()), PlatformAPIError);
}

}  // namespace
}  // namespace olb::platform
