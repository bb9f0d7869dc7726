// A run against failing services: a streak of failed questions stops it
// without keeping the streak's answers, single failures are kept and
// counted in the summary, and the run says how to continue.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "run_env.h"

namespace olb::run::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Eight is more than the limit of five that most tests here use, so a run that stops early leaves
// questions 6 to 8 that must not be asked.
constexpr int QUESTIONS = 8;

// Every test starts with the same eight-question document. The handlers pick which calls fail by
// the "Q" number in the content, so a test describes its failures as question numbers.
class RunFailures : public RunEnv {
  protected:
    void SetUp() override {
        RunEnv::SetUp();
        ordered_json questions = ordered_json::array();
        for (int i = 1; i <= QUESTIONS; ++i) {
            // Questions 1 to 6 are tier 1, while 7 and 8 are tier 2. The number stands between "Q"
            // and the first space, and fail_model_for relies on that form to read it back.
            questions.push_back(
                question(i, i <= 6 ? 1 : 2, "Q" + std::to_string(i) + " want=ACCEPTED"));
        }
        set_document(question_set(questions, "2.1.0"));
    }

    // The model fails for the questions whose number is in `failing`.
    void fail_model_for(std::set<std::string> failing) {
        // The set is captured by copy because the handler is called during later runs, after the
        // parameter is gone.
        set_model_handler([failing](const ChatCall& call) {
            // For "Q7 want=ACCEPTED" the space is at index 2, so one character is taken from index
            // 1, which gives "7".
            const std::string number = call.content.substr(1, call.content.find(' ') - 1);
            return failing.count(number) != 0 ? fakes::Reply::json(500, "down")
                                              : chat_reply("Answer: " + call.content);
        });
    }

    // Runs the set with the given stop limit. The output is emptied first so that text printed by
    // an earlier run in the same test cannot satisfy or break a check on this one.
    RunOutcome run_with_limit(int limit, bool resume = false) {
        RunRequest r = request(resume);
        r.max_consecutive_errors = limit;
        output_.str("");
        return run_benchmark(settings(r), console_);
    }

    // Reads run 1, so it fits only tests whose run of interest is the first in the database. The
    // ids are not sorted, which lets a test check the order in which they come back.
    std::vector<std::string> stored_ids() {
        std::vector<std::string> ids;
        for (const auto& response : db().get_responses(1)) {
            ids.push_back(response.question_id);
        }
        return ids;
    }
};

struct StreakCase {
    const char* name;
    bool judge_fails;  // else the model fails
};

// Runs the same test once with a failing model and once with a failing judge, since either kind of
// failure makes a question count towards the streak.
class FailingService : public RunFailures, public ::testing::WithParamInterface<StreakCase> {};

TEST_P(FailingService, StopsAfterFiveInARowKeepsNoneAndSaysHowToContinue) {
    if (GetParam().judge_fails) {
        set_judge_handler([](const ChatCall&) { return fakes::Reply::json(404, "no such model"); });
    } else {
        set_model_handler([](const ChatCall&) { return fakes::Reply::json(404, "no such model"); });
    }
    // Every call gets a 404, so questions 1 to 5 form the streak and the limit of five is reached
    // with three questions left.
    EXPECT_EQ(run_with_limit(5), RunOutcome::Stopped);
    const std::string out = printed();
    EXPECT_THAT(out, HasSubstr("Run stopped after 5 failed questions in a row. Check the "
                               "service's address, the model name and the API key"));
    EXPECT_THAT(out, HasSubstr("Continue the run with: olb-runner continue 1 "
                               "--max-consecutive-errors 5\n"));
    // A stopped run must not look finished: neither the summary nor the note about saved results
    // may appear.
    EXPECT_THAT(out, Not(HasSubstr("RESULTS SUMMARY")));
    EXPECT_THAT(out, Not(HasSubstr("Results saved")));
    // The fifth question was the last one asked.
    const char* error = GetParam().judge_fails ? "Error judging question 5:"
                                               : "Error getting response for question 5:";
    EXPECT_THAT(out, HasSubstr(error));
    EXPECT_THAT(out, Not(HasSubstr("question 6:")));

    auto runs = db().list_runs();
    ASSERT_EQ(runs.size(), 1u);
    // Without a completion time the run counts as unfinished, which is what lets the resume below
    // pick it up.
    EXPECT_FALSE(runs[0].completed_at.has_value());
    // None of the five failed answers is stored. If they were, the resume would take those
    // questions as answered and skip them.
    EXPECT_TRUE(stored_ids().empty());

    // Once the service works, a plain resume asks every question again.
    set_model_handler([](const ChatCall& call) { return chat_reply("Answer: " + call.content); });
    set_judge_handler([](const ChatCall&) { return chat_reply("VERDICT: ACCEPTED"); });
    // The resumed run goes on in run 1, as the line below with zero answered questions shows, and
    // then has to store all eight answers.
    EXPECT_EQ(run_with_limit(5, true), RunOutcome::Completed);
    EXPECT_THAT(printed(), HasSubstr("Resuming test run #1 (0 questions answered)"));
    EXPECT_EQ(stored_ids().size(), static_cast<std::size_t>(QUESTIONS));
    EXPECT_THAT(printed(), HasSubstr("Results saved. Run 'olb-runner export --run 1'"));
}

// The case name becomes the last part of the test's name, so it must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Services, FailingService,
                         ::testing::Values(StreakCase{"model", false}, StreakCase{"judge", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Question 6 succeeds and sets the count back to zero. The streak therefore goes 0, 1, 2, 3, 4, 0,
// 1, 0 over the eight questions and stays below five.
TEST_F(RunFailures, FailuresBelowTheLimitAreStoredInOrderAndCounted) {
    // Four in a row (2-5), then one more (7): never five in a row.
    fail_model_for({"2", "3", "4", "5", "7"});
    EXPECT_EQ(run_with_limit(5), RunOutcome::Completed);
    // The four failed answers must come before answer 6, so a streak that ends below the limit is
    // stored in its place and not after later answers.
    EXPECT_EQ(stored_ids(), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8"}));
    const std::string out = printed();
    EXPECT_THAT(out, HasSubstr("\n5 of 8 answers failed\nThese answers were stored as errors; "
                               "check the service before you submit.\n"));
    // The run is complete and has a completion time, but with failed answers the summary gives the
    // warning in place of the usual saved message.
    EXPECT_THAT(out, Not(HasSubstr("Results saved")));
    EXPECT_TRUE(db().list_runs()[0].completed_at.has_value());
}

// No good answer follows question 8 to end the streak of three, so the end of the run itself has
// to store these answers.
TEST_F(RunFailures, AStreakAtTheEndOfTheSetIsStoredWhenTheRunEnds) {
    fail_model_for({"6", "7", "8"});
    EXPECT_EQ(run_with_limit(5), RunOutcome::Completed);
    EXPECT_EQ(stored_ids().size(), static_cast<std::size_t>(QUESTIONS));
    EXPECT_THAT(printed(), HasSubstr("\n3 of 8 answers failed\n"));
}

TEST_F(RunFailures, JudgementFailuresAreCountedApart) {
    set_judge_handler([](const ChatCall& call) {
        // The model echoes the question in its answer, so the judge's call for question 1 contains
        // "Q1 ".
        return call.content.find("Q1 ") != std::string::npos ? fakes::Reply::json(500, "x")
                                                             : chat_reply("VERDICT: ACCEPTED");
    });
    fail_model_for({"3", "4"});
    run_with_limit(5);
    // Questions 3 and 4 failed at the model and question 1 at the judge, so each failure lands in
    // just one of the two counts.
    EXPECT_THAT(printed(), HasSubstr("\n2 of 8 answers failed; 1 judgement failed\n"));

    set_judge_handler([](const ChatCall& call) {
        // The test is turned round: the judge now fails unless the call contains "Q8 ", which
        // makes seven failures.
        return call.content.find("Q8 ") == std::string::npos ? fakes::Reply::json(500, "x")
                                                             : chat_reply("VERDICT: ACCEPTED");
    });
    // An empty set lets every model call succeed, so only judgement failures are left to count.
    fail_model_for({});
    // Questions 1 to 7 fail in a row, which a limit of five would stop. Zero lets the run reach
    // its summary.
    run_with_limit(0);
    // The leading newline shows that the line starts with the judgements: with no failed answers,
    // that part is left out.
    EXPECT_THAT(printed(), HasSubstr("\n7 judgements failed\nThese answers were stored"));
}

// All eight questions fail in a row, the longest streak this set allows, and the run still
// completes and stores each one.
TEST_F(RunFailures, ALimitOfZeroNeverStops) {
    set_model_handler([](const ChatCall&) { return fakes::Reply::json(500, "down"); });
    EXPECT_EQ(run_with_limit(0), RunOutcome::Completed);
    EXPECT_EQ(stored_ids().size(), static_cast<std::size_t>(QUESTIONS));
    EXPECT_THAT(printed(), HasSubstr("\n8 of 8 answers failed\n"));
}

// The run is named by its number (its row holds the judge); the stop rule
// given is repeated.
TEST_F(RunFailures, TheCommandThatContinuesRepeatsTheStopRuleGiven) {
    set_model_handler([](const ChatCall&) { return fakes::Reply::json(500, "down"); });
    RunRequest r = request();
    // The judge is set here but is not expected in the printed command, which goes straight from
    // the run's number to the stop rule.
    r.judge_model = JUDGE_MODEL;
    r.judge_backend = "lmstudio";
    r.max_consecutive_errors = 2;
    output_.str("");
    // Called directly because run_with_limit builds its own request and would lose the judge
    // settings.
    EXPECT_EQ(run_benchmark(settings(r), console_), RunOutcome::Stopped);
    EXPECT_THAT(printed(), HasSubstr("Run stopped after 2 failed questions in a row."));
    EXPECT_THAT(printed(), HasSubstr("Continue the run with: olb-runner continue 1 "
                                     "--max-consecutive-errors 2\n"));
}

TEST_F(RunFailures, CtrlCPrintsTheCommandThatContinues) {
    set_model_handler([](const ChatCall& call) {
        // Matches only content that starts with "Q3", so the interrupt comes while the third
        // question's call is still open.
        if (call.content.rfind("Q3", 0) == 0) {
            util::request_interrupt();
            fakes::Reply reply = chat_reply("too late");
            // The reply is held for 30 seconds, so the run has to give up the open call instead of
            // waiting for it.
            reply.delay = std::chrono::seconds(30);
            return reply;
        }
        return chat_reply("Answer: " + call.content);
    });
    // An interrupt leaves the run as an exception, unlike the failure limit, which returns
    // RunOutcome::Stopped. The command to continue must be printed before it gets out.
    EXPECT_THROW(run_with_limit(5), util::Interrupted);
    EXPECT_THAT(printed(), HasSubstr("Test run #1 is incomplete. Continue it with: olb-runner "
                                     "continue 1 --max-consecutive-errors 5\n"));
}

}  // namespace
}  // namespace olb::run::testing
