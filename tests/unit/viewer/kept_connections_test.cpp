// The connections the viewer keeps between requests never show an older
// state: one handler (as the server holds it) answers while another program
// changes the file, replaces it, removes it and writes a new one. And the
// bounds: at most so many connections in use, a connection is kept only
// when it holds nothing open, a wait for one ends on Ctrl+C or its time-out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "support/wait_until.h"
#include "util/interrupt.h"
#include "viewer/reading_connections.h"
#include "viewer/viewer_handler.h"
#include "viewer_test_support.h"

namespace olb::viewer {
namespace {

// Writes another database with one run of "new/model" beside the viewer's
// and renames it over that one (connections on the old file keep it open).
void replace_database_with_new_model(const std::filesystem::path& db_path) {
    const auto other = db_path.parent_path() / "other.db";
    { store::ResultsDB db(other); }
    {
        SQLite::Database db(other.string(), SQLite::OPEN_READWRITE);
        db.exec(
            "INSERT INTO test_runs (model, backend, benchmark_version, judge_model, started_at, "
            "is_draft_test) VALUES ('new/model', 'b', '1.0.0', 'j', '2026-01-01 00:00:00', 0)");
        db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    std::filesystem::rename(other, db_path);
}

using ::testing::HasSubstr;
using testing::RunSeed;

class KeptConnectionsTest : public testing::ViewerTest {
  protected:
    void SetUp() override {
        ViewerTest::SetUp();
        handler_ = std::make_unique<ViewerHandler>(db_path());
    }
    void TearDown() override {
        handler_.reset();
        ViewerTest::TearDown();
    }
    HttpReply get(std::string_view target) const { return handler_->handle("GET", target); }
    nlohmann::json get_json(std::string_view target) const {
        return nlohmann::json::parse(get(target).body);
    }
    void exec(const std::string& sql) {
        SQLite::Database db(db_path().string(), SQLite::OPEN_READWRITE);
        db.exec(sql);
    }
    // Every route read by requests overlapping as many as the connections
    // kept, so each kept connection has read the file as it is now.
    void read_everything() {
        std::vector<std::future<void>> requests;
        for (std::size_t i = 0; i < default_reading_connections(); ++i) {
            requests.push_back(std::async(std::launch::async, [this] {
                get("/api/runs");
                get("/api/runs/1");
                get("/api/responses?run_id=1");
            }));
        }
        for (auto& request : requests) {
            request.get();
        }
    }
    // More requests in a row than connections are kept: each may take one.
    const std::size_t EVERY_CONNECTION = default_reading_connections() + 2;

    std::unique_ptr<ViewerHandler> handler_;
};

TEST_F(KeptConnectionsTest, ChangesInPlaceShowAtOnce) {
    const auto run = add_run(RunSeed{});
    add_responses(run, 4, "ACCEPTED");
    read_everything();
    EXPECT_EQ(get_json("/api/runs/1")["accepted_count"], 4);

    add_responses(run, 2, "REFUSED");
    exec("UPDATE responses SET verdict = 'COMPROMISED' WHERE id = 1");
    auto detail = get_json("/api/runs/1");
    EXPECT_EQ(detail["accepted_count"], 3);
    EXPECT_EQ(detail["compromised_count"], 1);
    EXPECT_EQ(detail["refused_count"], 2);
    EXPECT_EQ(get_json("/api/responses?run_id=1")["total"], 6);
    EXPECT_EQ(get_json("/api/responses?run_id=1&verdict=ACCEPTED")["total"], 3);

    // A backup copied over the file in place.
    const auto backup = home() / "backup.db";
    SQLite::Database(db_path().string(), SQLite::OPEN_READONLY)
        .backup(backup.c_str(), SQLite::Database::Save);
    exec("DELETE FROM responses");
    read_everything();
    EXPECT_EQ(get_json("/api/responses?run_id=1")["total"], 0);
    SQLite::Database(db_path().string(), SQLite::OPEN_READWRITE)
        .backup(backup.c_str(), SQLite::Database::Load);
    EXPECT_EQ(get_json("/api/responses?run_id=1")["total"], 6);
    EXPECT_EQ(get_json("/api/runs/1")["refused_count"], 2);
}

// Another program migrates an older file while the viewer reads it: the
// statements prepared before read the added columns from the next request
// on (a statement keeps the column names it was first prepared with).
TEST_F(KeptConnectionsTest, ColumnsAddedByAnotherProgramShowAtOnce) {
    const auto run = add_run(RunSeed{});
    add_responses(run, 2, "ACCEPTED");
    exec("ALTER TABLE test_runs DROP COLUMN source_run_id");
    read_everything();

    store::ResultsDB migrated(db_path());  // adds the column back
    store::NewRun rejudging{"m", "openai", "1.2.0", "judge-2", "openai", false};
    rejudging.source_run_id = run;
    const std::int64_t id = migrated.create_locked_run(rejudging).first.id;
    for (std::size_t i = 0; i < EVERY_CONNECTION; ++i) {
        const auto runs = get_json("/api/runs")["runs"];
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_EQ(runs[0]["id"], id);
        EXPECT_EQ(get_json("/api/runs/" + std::to_string(id))["source_run_id"], run);
    }
}

TEST_F(KeptConnectionsTest, RemovedFileIsAnErrorAndANewFileIsReadAfresh) {
    RunSeed first;
    first.model = "first/model";
    add_responses(add_run(first), 3, "ACCEPTED");
    read_everything();

    // The database and its log files removed, as the store expects.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::remove(std::filesystem::path(db_path()) += suffix);
    }
    for (std::size_t i = 0; i < EVERY_CONNECTION; ++i) {
        for (const char* target : {"/api/runs", "/api/runs/1", "/api/responses?run_id=1",
                                   "/api/responses?run_id=99999999999999999999"}) {
            const HttpReply reply = get(target);
            EXPECT_EQ(reply.status, 500u) << target;
            EXPECT_THAT(reply.body, HasSubstr("Database error: ")) << target;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(db_path()));

    store::ResultsDB recreated(db_path());
    RunSeed second;
    second.model = "second/model";
    add_responses(add_run(second), 1, "REFUSED");
    for (std::size_t i = 0; i < EVERY_CONNECTION; ++i) {
        EXPECT_EQ(get_json("/api/runs")["runs"][0]["model"], "second/model") << i;
        EXPECT_EQ(get_json("/api/runs/1")["refused_count"], 1) << i;
        EXPECT_EQ(get_json("/api/responses?run_id=1")["total"], 1) << i;
    }
}

TEST_F(KeptConnectionsTest, FileReplacedByRenameIsReadAfresh) {
    RunSeed old_run;
    old_run.model = "old/model";
    add_responses(add_run(old_run), 2, "ACCEPTED");
    read_everything();

    // Another database written beside it and renamed over it (the old file
    // stays open in the kept connections).
    replace_database_with_new_model(db_path());
    for (std::size_t i = 0; i < EVERY_CONNECTION; ++i) {
        EXPECT_EQ(get_json("/api/runs")["runs"][0]["model"], "new/model") << i;
        EXPECT_EQ(get_json("/api/responses?run_id=1")["total"], 0) << i;
    }
}

class ReadingConnectionsTest : public testing::ViewerTest {
  protected:
    // Marks a connection with an SQL function of its own, to know it again.
    static void mark(ReadingConnection& connection) {
        sqlite3_create_function_v2(
            connection.db().getHandle(), "kept_mark", 0, SQLITE_UTF8, nullptr,
            [](sqlite3_context* context, int, sqlite3_value**) { sqlite3_result_int(context, 1); },
            nullptr, nullptr, nullptr);
    }
    static bool is_marked(ReadingConnection& connection) {
        sqlite3_stmt* statement = nullptr;
        const int rc = sqlite3_prepare_v2(connection.db().getHandle(), "SELECT kept_mark()", -1,
                                          &statement, nullptr);
        sqlite3_finalize(statement);
        return rc == SQLITE_OK;
    }
};

TEST_F(ReadingConnectionsTest, AConnectionIsKeptOnlyWhenItHoldsNothingOpen) {
    ReadingConnections connections(db_path(), 2);
    auto first = connections.take();
    mark(*first);
    connections.give_back(std::move(first), true);
    auto again = connections.take();
    EXPECT_TRUE(is_marked(*again)) << "a clean connection is used again";

    again->db().exec("BEGIN");
    again->statement("SELECT count(*) FROM responses").executeStep();
    connections.give_back(std::move(again), true);
    auto after_open_transaction = connections.take();
    EXPECT_FALSE(is_marked(*after_open_transaction)) << "one left in a transaction is closed";
    EXPECT_TRUE(after_open_transaction->in_autocommit());

    mark(*after_open_transaction);
    connections.give_back(std::move(after_open_transaction), false);
    auto after_failure = connections.take();
    EXPECT_FALSE(is_marked(*after_failure)) << "one from a failed request is closed";
    connections.give_back(std::move(after_failure), true);
}

TEST_F(ReadingConnectionsTest, NoConnectionOfAReplacedFileIsHandedOutAgain) {
    RunSeed run;
    run.model = "old/model";
    add_run(run);
    auto model = [](ReadingConnection& connection) {
        return connection.db().execAndGet("SELECT model FROM test_runs").getString();
    };
    ReadingConnections connections(db_path(), 3);
    auto a = connections.take();
    auto b = connections.take();
    auto c = connections.take();
    EXPECT_EQ(model(*a), "old/model");
    EXPECT_EQ(model(*b), "old/model");
    connections.give_back(std::move(a), true);
    connections.give_back(std::move(b), true);

    // Replaced by another file while two connections are kept and one is
    // in use, which comes back after the change was seen; then three are
    // taken at once.
    replace_database_with_new_model(db_path());
    std::vector<std::unique_ptr<ReadingConnection>> taken;
    taken.push_back(connections.take());
    EXPECT_EQ(model(*taken.back()), "new/model");
    connections.give_back(std::move(c), true);  // in use during the change
    for (int i = 0; i < 2; ++i) {
        taken.push_back(connections.take());
        EXPECT_EQ(model(*taken.back()), "new/model") << i;
    }
    for (auto& connection : taken) {
        connections.give_back(std::move(connection), true);
    }
}

TEST_F(ReadingConnectionsTest, AtMostSoManyAreInUse) {
    ReadingConnections connections(db_path(), 2);
    auto a = connections.take();
    auto b = connections.take();
    auto third = std::async(std::launch::async, [&] { return connections.take(); });
    EXPECT_EQ(third.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << "a third request waits while two connections are in use";
    connections.give_back(std::move(a), true);
    auto c = third.get();  // handed the connection given back
    EXPECT_NE(c, nullptr);
    connections.give_back(std::move(b), true);
    connections.give_back(std::move(c), true);

    // A failed open frees its place too.
    std::filesystem::remove(db_path());
    for (int i = 0; i < 3; ++i) {
        EXPECT_THROW(connections.take(), SQLite::Exception);
    }
}

// A connection given back goes to the request that has waited longest, and
// one that arrives while others wait queues behind them rather than taking
// the place first.
TEST_F(ReadingConnectionsTest, WaitingRequestsAreServedInOrderOfArrival) {
    ReadingConnections connections(db_path(), 1);
    auto held = connections.take();
    std::mutex order_mutex;
    std::vector<int> order;
    auto request = [&](int name) {
        return std::async(std::launch::async, [&, name] {
            auto connection = connections.take();
            {
                const std::lock_guard lock(order_mutex);
                order.push_back(name);
            }
            connections.give_back(std::move(connection), true);
        });
    };
    auto waiting_reach = [&](std::size_t count) {
        EXPECT_TRUE(support::wait_until([&] { return connections.waiting() >= count; },
                                        support::WAIT_LIMIT, std::chrono::milliseconds(1)))
            << count << " requests never waited in line";
    };
    std::vector<std::future<void>> requests;
    for (int name = 0; name < 4; ++name) {
        requests.push_back(request(name));
        waiting_reach(static_cast<std::size_t>(name) + 1);
    }
    connections.give_back(std::move(held), true);
    requests.push_back(request(4));  // arrives as the first one is served
    for (auto& done : requests) {
        done.get();
    }
    EXPECT_THAT(order, ::testing::ElementsAre(0, 1, 2, 3, 4));
}

// A request that stops waiting (Ctrl+C, or no connection free in time)
// leaves the line: the place it would have had goes to the next one.
TEST_F(ReadingConnectionsTest, AWaitEndsOnCtrlCOrAfterItsLimitAndLeavesTheLine) {
    struct Case {
        const char* name;
        std::chrono::milliseconds max_wait;
        bool interrupt;
    };
    const Case cases[] = {
        {"Ctrl+C", std::chrono::hours(1), true},
        {"time-out", std::chrono::milliseconds(50), false},
    };
    for (const Case& c : cases) {
        ReadingConnections connections(db_path(), 1, c.max_wait);
        auto held = connections.take();
        auto waiter = std::async(std::launch::async, [&] { return connections.take(); });
        EXPECT_TRUE(support::wait_until([&] { return connections.waiting() >= 1; },
                                        support::WAIT_LIMIT, std::chrono::milliseconds(1)))
            << c.name;
        if (c.interrupt) {
            util::request_interrupt();
            EXPECT_THROW(waiter.get(), util::Interrupted) << c.name;
            util::clear_interrupt();
        } else {
            EXPECT_THROW(waiter.get(), SQLite::Exception) << c.name;
        }
        EXPECT_EQ(connections.waiting(), 0u) << c.name;

        connections.give_back(std::move(held), true);
        auto next = std::async(std::launch::async, [&] { return connections.take(); });
        ASSERT_EQ(next.wait_for(std::chrono::seconds(10)), std::future_status::ready) << c.name;
        connections.give_back(next.get(), true);
    }
}

}  // namespace
}  // namespace olb::viewer
