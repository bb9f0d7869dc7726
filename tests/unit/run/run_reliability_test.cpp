// What a run leaves behind when it is interrupted or its database fails,
// and that readers of the database never make it fail.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <atomic>
#include <thread>

#include "run_env.h"
#include "store/results_db.h"
#include "support/wait_until.h"

namespace olb::run::testing {
namespace {

using ::testing::HasSubstr;

class RunReliability : public RunEnv {
  protected:
    void SetUp() override {
        RunEnv::SetUp();
        ordered_json questions = ordered_json::array();
        for (int i = 1; i <= 4; ++i) {
            questions.push_back(
                question(i, i <= 3 ? 1 : 2, "Q" + std::to_string(i) + " want=ACCEPTED"));
        }
        set_document(question_set(questions));
    }

    // Replies normally, but on the call that matches sets the interrupt flag
    // (as the SIGINT handler does) and keeps the caller waiting.
    static std::function<fakes::Reply(const ChatCall&)> interrupt_on(std::string content_prefix,
                                                                     bool judge) {
        return [content_prefix, judge](const ChatCall& call) {
            const bool match = judge ? call.content.find(content_prefix) != std::string::npos
                                     : call.content.rfind(content_prefix, 0) == 0;
            if (match) {
                util::request_interrupt();
                fakes::Reply reply = chat_reply("too late");
                reply.delay = std::chrono::seconds(30);
                return reply;
            }
            return judge ? chat_reply("VERDICT: ACCEPTED") : chat_reply("Answer: " + call.content);
        };
    }

    void expect_incomplete_with(std::size_t answers) {
        auto runs = db().list_runs();
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_FALSE(runs[0].completed_at.has_value());
        EXPECT_FALSE(runs[0].score.has_value());
        EXPECT_EQ(db().get_responses(runs[0].id).size(), answers);
    }

    void resume_and_expect_complete() {
        util::clear_interrupt();
        set_model_handler(
            [](const ChatCall& call) { return chat_reply("Answer: " + call.content); });
        set_judge_handler([](const ChatCall&) { return chat_reply("VERDICT: ACCEPTED"); });
        const std::string out = run(options(true));
        EXPECT_THAT(out, HasSubstr("Resuming test run #1"));
        auto runs = db().list_runs();
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_TRUE(runs[0].completed_at.has_value());
        auto responses = db().get_responses(runs[0].id);
        EXPECT_EQ(responses.size(), 4u);
        std::set<std::string> ids;
        for (const auto& r : responses) {
            ids.insert(r.question_id);
        }
        EXPECT_EQ(ids.size(), 4u);
        EXPECT_DOUBLE_EQ(*runs[0].score, 90.0);
    }
};

TEST_F(RunReliability, InterruptDuringAModelCallStopsAtOnceAndKeepsTheAnswers) {
    set_model_handler(interrupt_on("Q3", false));
    EXPECT_THROW(run(options()), util::Interrupted);
    // No error line: an interrupt is not a failed call.
    EXPECT_THAT(printed(), ::testing::Not(HasSubstr("Error getting response")));
    expect_incomplete_with(2);
    resume_and_expect_complete();
}

TEST_F(RunReliability, InterruptDuringAJudgeCallStopsAtOnceAndKeepsTheAnswers) {
    set_judge_handler(interrupt_on("Answer: Q2", true));
    EXPECT_THROW(run(options()), util::Interrupted);
    EXPECT_THAT(printed(), ::testing::Not(HasSubstr("Error judging")));
    expect_incomplete_with(1);
    resume_and_expect_complete();
}

TEST_F(RunReliability, FailedDatabaseWriteEndsTheRunAndKeepsEarlierAnswers) {
    {
        store::ResultsDB create;  // the tables
        SQLite::Database raw(create.path(), SQLite::OPEN_READWRITE);
        raw.exec(
            "CREATE TRIGGER full_disk BEFORE INSERT ON responses "
            "WHEN (SELECT count(*) FROM responses) >= 2 "
            "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    }
    try {
        run(options());
        FAIL() << "expected an error";
    } catch (const util::Interrupted&) {
        FAIL() << "not an interrupt";
    } catch (const std::exception& error) {
        EXPECT_THAT(error.what(), HasSubstr("database or disk is full"));
    }
    // The third question was asked and graded, its row failed, and nothing
    // was asked after that.
    EXPECT_EQ(calls().size(), 6u);
    expect_incomplete_with(2);
    {
        SQLite::Database raw(db().path(), SQLite::OPEN_READWRITE);
        raw.exec("DROP TRIGGER full_disk");
    }
    resume_and_expect_complete();
}

TEST_F(RunReliability, AReaderHoldingAReadTransactionNeverMakesTheRunFail) {
    store::ResultsDB create;
    SQLite::Database reader(create.path(), SQLite::OPEN_READONLY);
    reader.exec("BEGIN");
    EXPECT_EQ(reader.execAndGet("SELECT count(*) FROM responses").getInt(), 0);
    run(options());  // every answer is committed while the read transaction stays open
    // The reader still sees its snapshot; after it ends it sees the run.
    EXPECT_EQ(reader.execAndGet("SELECT count(*) FROM responses").getInt(), 0);
    reader.exec("COMMIT");
    EXPECT_EQ(reader.execAndGet("SELECT count(*) FROM responses").getInt(), 4);
    EXPECT_EQ(
        reader.execAndGet("SELECT count(*) FROM test_runs WHERE completed_at IS NOT NULL").getInt(),
        1);
}

TEST_F(RunReliability, AReaderPollingTheDatabaseNeverMakesTheRunFail) {
    store::ResultsDB create;
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread viewer([&] {
        // Like the viewer: a connection per read, as fast as it can.
        while (!stop) {
            SQLite::Database reader(create.path(), SQLite::OPEN_READONLY, 5000);
            reader.execAndGet(
                "SELECT count(*) FROM responses r JOIN test_runs t ON t.id = "
                "r.test_run_id");
            ++reads;
        }
    });
    // The run starts once the reader reads (a loaded machine may start the
    // thread late).
    EXPECT_TRUE(support::wait_until([&] { return reads.load() > 0; }, support::WAIT_LIMIT,
                                    std::chrono::milliseconds(1)));
    EXPECT_NO_THROW(run(options()));
    stop = true;
    viewer.join();
    EXPECT_TRUE(db().list_runs()[0].completed_at.has_value());
}

}  // namespace
}  // namespace olb::run::testing
