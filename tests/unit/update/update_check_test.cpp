/*
 * Checks which replies end an update check and which send it on to the next address, using a fake
 * server that hands out queued replies and records the requests it gets. A test queues its
 * replies, runs the check, then compares the returned offer and the recorded requests. The order
 * of queueing matters, because both addresses of the fixture lead to the same server and the first
 * request takes the first reply.
 */
#include "update/update_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/recording_server.h"

namespace olb::update {
namespace {

using fakes::RecordingServer;
using fakes::Reply;
using ::testing::ElementsAre;

// The file name is bare, so the download URL has to be built from an address: the last segment of
// "/api/runner/latest" gives way to "olb-runner-linux-x64".
const std::string MANIFEST =
    R"({"version": "0.2.0", "release_notes": "notes",
        "downloads": {"linux-x64": {"filename": "olb-runner-linux-x64", "sha256": "ab",
                                    "size": 10}}})";

// Keeps the order of arrival, so one ElementsAre checks the number, order and method of the
// requests together.
std::vector<std::string> paths(const RecordingServer& server) {
    std::vector<std::string> result;
    for (const auto& request : server.requests()) {
        result.push_back(request.method + " " + request.path);
    }
    return result;
}

class UpdateCheckTest : public ::testing::Test {
  protected:
    std::vector<std::string> addresses() const {
        return {server.base_url() + "/api/runner/latest",
                server.base_url() + "/downloads/manifest.json"};
    }
    std::optional<UpdateInfo> check() { return find_update(addresses(), "0.1.5", "linux-x64"); }

    RecordingServer server;
};

TEST_F(UpdateCheckTest, TheFirstAddressAnswersAndTheSecondIsNotAsked) {
    server.enqueue(Reply::json(200, MANIFEST));
    const auto info = check();
    // Stops the test here, since the lines below dereference the optional.
    ASSERT_TRUE(info);
    EXPECT_EQ(info->latest_version, "0.2.0");
    EXPECT_EQ(info->download_url, server.base_url() + "/api/runner/olb-runner-linux-x64");
    EXPECT_THAT(paths(server), ElementsAre("GET /api/runner/latest"));
    // no API key of any kind goes to the update service
    const auto request = server.last_request();
    EXPECT_FALSE(request.header("X-API-Key"));
    EXPECT_FALSE(request.header("Authorization"));
}

TEST_F(UpdateCheckTest, AnyOtherAnswerMovesOnToTheSecondAddress) {
    const struct {
        const char* name;
        Reply first;
    } cases[] = {
        {"error status", Reply::json(503, MANIFEST)},
        {"not found", Reply::text(404, "Not found")},
        {"redirect",
         [] {
             Reply reply = Reply::text(302, "");
             reply.headers = {{"Location", "/elsewhere"}};
             return reply;
         }()},
        {"not JSON", Reply::text(200, "<html>maintenance</html>", "text/html")},
        {"closed without answer", Reply::close_without_answer()},
        {"cut off", Reply::cut_body(200, MANIFEST, 20)},
        // refused before it is built (deep nesting overflowed the stack)
        {"nested too deep", Reply::json(200, std::string(500000, '['))},
        {"nested too deep in a member",
         Reply::json(200, R"({"version": "0.2.0", "notes": )" + std::string(100000, '[') +
                              std::string(100000, ']') + "}")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's server lives through all the cases; without this, the paths of earlier
        // cases would still be in the list compared below.
        server.clear_requests();
        // The 503 reply carries a good manifest, so the status alone has to reject it.
        server.enqueue(c.first);
        server.enqueue(Reply::json(200, MANIFEST));
        const auto info = check();
        ASSERT_TRUE(info);
        // a file name resolves against the first address even when the
        // fallback answered
        EXPECT_EQ(info->download_url, server.base_url() + "/api/runner/olb-runner-linux-x64");
        // a redirect is not followed
        EXPECT_THAT(paths(server),
                    ElementsAre("GET /api/runner/latest", "GET /downloads/manifest.json"));
    }
}

TEST_F(UpdateCheckTest, BothAddressesFailing) {
    // The same "{}" with status 200 would end the check after one request; here the error status
    // counts first, so both addresses are asked.
    server.enqueue(Reply::json(500, "{}"));
    server.enqueue(Reply::text(200, "not json"));
    EXPECT_FALSE(check());
    EXPECT_EQ(server.request_count(), 2u);
}

TEST(UpdateCheckEndTest, AJsonAnswerThatIsNoManifestEndsTheCheck) {
    for (const char* body : {"[1, 2]", "{}", R"({"version": "0.1.5"})", R"("0.2.0")"}) {
        SCOPED_TRACE(body);
        // A new server for each case, because the second reply is never fetched and would
        // otherwise answer the first request of the next case.
        RecordingServer server;
        server.enqueue(Reply::json(200, body));
        server.enqueue(Reply::json(200, MANIFEST));
        EXPECT_FALSE(find_update({server.base_url() + "/latest", server.base_url() + "/m.json"},
                                 "0.1.5", "linux-x64"));
        EXPECT_EQ(server.request_count(), 1u);
    }
}

TEST_F(UpdateCheckTest, ASiteThatRefusesConnectionsLeavesTheOtherSiteToAnswer) {
    fakes::RefusingPort refusing;
    server.enqueue(Reply::json(200, MANIFEST));
    const auto info =
        find_update({refusing.base_url() + "/api/runner/latest", server.base_url() + "/m.json"},
                    "0.1.5", "linux-x64");
    ASSERT_TRUE(info);
    // The offer comes from the second site, yet its URL names the refusing one, as bare file names
    // resolve against the first address.
    EXPECT_EQ(info->download_url, refusing.base_url() + "/api/runner/olb-runner-linux-x64");
}

TEST_F(UpdateCheckTest, ADevelopmentBuildMakesNoRequest) {
    // A newer manifest is ready, so an empty result together with zero requests shows that the
    // check stopped before the network.
    server.enqueue(Reply::json(200, MANIFEST));
    EXPECT_FALSE(check_for_updates(server.base_url() + "/api/runner/latest"));
    EXPECT_FALSE(check_for_updates_sync(server.base_url() + "/api/runner/latest"));
    EXPECT_EQ(server.request_count(), 0u);
}

}  // namespace
}  // namespace olb::update
