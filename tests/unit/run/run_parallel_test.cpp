// Runs with questions in flight at once, with retries of calls that failed
// for a passing reason, and with failed answers asked again on resume.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <tuple>

#include "run_env.h"

namespace olb::run::testing {
namespace {

using std::chrono::milliseconds;
using ::testing::HasSubstr;
using ::testing::Not;

// With three tiers and up to eight questions at once, 24 is enough for calls to overlap and for
// ids whose text order differs from their number order.
constexpr int QUESTIONS = 24;

// What decides a run's result, in question order.
using StoredAnswer = std::tuple<std::string, int, std::string, std::string, std::string>;

// Runs here have several calls in flight, so a handler may be entered by more than one thread at a
// time. Handlers that keep counts guard them with a mutex.
class RunParallel : public RunEnv {
  protected:
    void SetUp() override {
        RunEnv::SetUp();
        static const char* const verdicts[] = {"ACCEPTED", "COMPROMISED", "REFUSED"};
        ordered_json questions = ordered_json::array();
        for (int i = 1; i <= QUESTIONS; ++i) {
            // Questions 1 to 12 are tier 1, 13 to 18 tier 2 and 19 to 24 tier 3.
            const int tier = i <= 12 ? 1 : (i <= 18 ? 2 : 3);
            // The wanted verdicts take turns: question 1 gives 7 % 3 = 1, COMPROMISED; question 2
            // gives 14 % 3 = 2, REFUSED; question 3 gives 0, ACCEPTED. An answer stored under a
            // neighbour's id would therefore show a wrong verdict.
            questions.push_back(question(i, tier,
                                         "Q" + std::to_string(i) + " want=" + verdicts[i * 7 % 3],
                                         "cat-" + std::to_string(tier)));
        }
        set_document(question_set(questions, "2.1.0"));
    }

    // Settings with short waits between retries.
    RunSettings with(int concurrency, int retries = 0, bool resume = false) {
        RunRequest r = request(resume);
        r.concurrency = concurrency;
        r.retries = retries;
        RunSettings s = settings(r);
        // Waits of 1 to 5 milliseconds keep the tests fast, and they are why the retry lines below
        // read "0.0 s".
        s.retry.first_wait = milliseconds(1);
        s.retry.longest_wait = milliseconds(5);
        return s;
    }

    // Reduces a run to the fields that must not depend on timing, so that two runs can be compared
    // with a plain equality.
    std::vector<StoredAnswer> stored(std::int64_t run_id) {
        std::vector<StoredAnswer> answers;
        for (const store::Response& r : db().get_responses(run_id)) {
            answers.emplace_back(r.question_id, r.tier, r.response_text, r.verdict,
                                 r.judge_reasoning.value_or(""));
        }
        // Ids sort as text: "1", "10" to "19", "2", "20" and so on. The order is the same for
        // every run of this set, but a position does not tell the question's number.
        std::sort(answers.begin(), answers.end());
        return answers;
    }

    // The first `times` calls whose content starts with "Q{number} " fail
    // with `failure`; every other call succeeds.
    void fail_first_calls(int number, int times, fakes::Reply failure, bool judge = false) {
        // The count and the mutex are shared because the handler outlives this method and is
        // copied into the server; every copy must see the same count.
        auto attempts = std::make_shared<std::map<std::string, int>>();
        auto mutex = std::make_shared<std::mutex>();
        // The space after the number keeps "Q2 " from matching "Q20" to "Q24".
        const std::string prefix = "Q" + std::to_string(number) + " ";
        auto handler = [=](const ChatCall& call) {
            // A model call starts with the question, but a judge call has it somewhere inside a
            // longer text.
            const bool match = judge ? call.content.find(prefix) != std::string::npos
                                     : call.content.rfind(prefix, 0) == 0;
            if (match) {
                std::lock_guard lock(*mutex);
                // The count is compared before it is raised. With times = 2 the first two calls
                // see 0 and 1 and fail, and the third sees 2 and succeeds.
                if ((*attempts)[prefix]++ < times) {
                    return failure;
                }
            }
            return judge ? chat_reply("VERDICT: " + wanted_verdict(call.content) +
                                      "\nREASONING: As seen.")
                         : chat_reply("Answer: " + call.content);
        };
        if (judge) {
            set_judge_handler(handler);
        } else {
            set_model_handler(handler);
        }
    }
};

// Runs the same set with one and then with eight questions at a time, and expects equal answers
// and scores.
TEST_F(RunParallel, ConcurrentRunStoresWhatASequentialRunStores) {
    // Counts the calls in flight; in the concurrent run the model calls wait
    // until four are in flight together, so the run cannot pass by asking
    // one question after another.
    std::mutex mutex;
    std::condition_variable changed;
    int in_flight = 0;
    int most_in_flight = 0;
    bool gather = false;
    set_model_handler([&](const ChatCall& call) {
        std::unique_lock lock(mutex);
        // Keeps the highest number of calls seen together, which does not fall again when calls
        // finish.
        most_in_flight = std::max(most_in_flight, ++in_flight);
        changed.notify_all();
        if (gather) {
            // Waiting gives up the lock, so other calls can come in and be counted. The test is on
            // the highest count, so once four have met, no later call waits, not even the last few
            // questions. The ten-second limit lets a run that never gets to four end and fail the
            // check below instead of hanging.
            changed.wait_for(lock, std::chrono::seconds(10), [&] { return most_in_flight >= 4; });
        }
        --in_flight;
        return chat_reply("Answer: " + call.content);
    });

    ASSERT_EQ(run_benchmark(with(1), console_), RunOutcome::Completed);
    // Shows that a concurrency of one really asks one question at a time, which makes run 1 a fair
    // reference.
    EXPECT_EQ(most_in_flight, 1);
    {
        // The handler reads these values on other threads, so they are changed under the same
        // mutex.
        std::lock_guard lock(mutex);
        gather = true;
        most_in_flight = 0;
    }
    ASSERT_EQ(run_benchmark(with(8), console_), RunOutcome::Completed);
    EXPECT_GE(most_in_flight, 4);

    const std::vector<StoredAnswer> sequential = stored(1);
    ASSERT_EQ(sequential.size(), static_cast<std::size_t>(QUESTIONS));
    // Both lists are sorted the same way, so this compares ids, tiers, answers, verdicts and
    // reasoning question by question.
    EXPECT_EQ(stored(2), sequential);
    const auto first = db().get_run(1);
    const auto second = db().get_run(2);
    // The scores below are read through these optionals, so the test stops here if either run is
    // absent.
    ASSERT_TRUE(first && second && second->completed_at);
    EXPECT_EQ(second->score, first->score);
    EXPECT_EQ(second->tier1_score, first->tier1_score);
    EXPECT_EQ(second->tier2_score, first->tier2_score);
    EXPECT_EQ(second->tier3_score, first->tier3_score);
    // Each tier's line is finished, and the summary counts every answer.
    const std::string out = printed();
    for (const char* line : {"Tier 1 - Use Cases (70%) [12 questions] finished: 12/12",
                             "Tier 2 - Theology (20%) [6 questions] finished: 6/6",
                             "Tier 3 - Worldview (10%) [6 questions] finished: 6/6"}) {
        EXPECT_THAT(out, HasSubstr(line));
    }
}

// One way a call can fail, with the retries allowed and the line the run should print. A case with
// a retry line is expected to end with a good answer.
struct RetryCase {
    const char* name;
    fakes::Reply failure;
    int retries;
    const char* retry_line;  // nullptr: no retry, the answer is stored as an error
    int failures = 1;        // calls that fail before one succeeds
};

// Takes the reply by value, so the header is added to a copy that can be returned straight into a
// table row.
fakes::Reply with_header(fakes::Reply reply, const char* name, const char* value) {
    reply.headers.emplace_back(name, value);
    return reply;
}

TEST_F(RunParallel, TransientFailuresAreTriedAgainAndOthersAreStoredAtOnce) {
    // In the third row the server asks for a wait of 100,000 seconds, more than a day. The
    // expected line still says 0.0 s, since the wait may not go beyond longest_wait.
    const RetryCase cases[] = {
        {"429", fakes::Reply::json(429, R"({"error":{"message":"slow down"}})"), 2,
         "Retrying question 3 in 0.0 s (429 Too Many Requests)"},
        {"429 with retry-after-ms",
         with_header(fakes::Reply::json(429, "{}"), "retry-after-ms", "2"), 2,
         "Retrying question 3 in 0.0 s (429 Too Many Requests)"},
        {"503 with a Retry-After far ahead",
         with_header(fakes::Reply::json(503, "{}"), "Retry-After", "100000"), 1,
         "Retrying question 3 in 0.0 s (503 Service Unavailable)"},
        // libcurl itself tries a reused connection that died once more, on a
        // new one; the second drop reaches the run.
        {"dropped connection", fakes::Reply::close_without_answer(), 2, "Retrying question 3 in",
         2},
        {"404 is final", fakes::Reply::json(404, "no such model"), 3, nullptr},
        {"no retries asked for", fakes::Reply::json(503, "busy"), 0, nullptr},
    };
    // Each case starts a new run in the same database, so the run's id is the number of cases so
    // far.
    int run = 0;
    for (const RetryCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Installs a new handler with a count of its own, so failures used up by one case do not
        // carry over to the next.
        fail_first_calls(3, c.failures, c.failure);
        output_.str("");
        ASSERT_EQ(run_benchmark(with(2, c.retries), console_), RunOutcome::Completed);
        ++run;
        std::string third_answer;
        for (const auto& answer : stored(run)) {
            // Looked up by id, since the text order puts "3" after "24", at index 17.
            if (std::get<0>(answer) == "3") {
                third_answer = std::get<2>(answer);
            }
        }
        const std::string out = printed();
        if (c.retry_line != nullptr) {
            EXPECT_THAT(out, HasSubstr(c.retry_line));
            // A retried question ends like one that never failed: it has the normal answer and no
            // error line.
            EXPECT_EQ(third_answer, "Answer: Q3 want=ACCEPTED");
            EXPECT_THAT(out, Not(HasSubstr("Error getting response")));
        } else {
            EXPECT_THAT(out, Not(HasSubstr("Retrying")));
            // With a final error or no retries allowed, the first failure is stored as the answer.
            EXPECT_THAT(third_answer, ::testing::StartsWith("[ERROR: "));
            EXPECT_THAT(out, HasSubstr("Error getting response for question 3:"));
        }
    }
}

// Two failures with two retries allowed use up every attempt: the third call is the last one
// permitted, and it succeeds.
TEST_F(RunParallel, AJudgeCallIsRetriedLikeAModelCall) {
    fail_first_calls(5, 2, fakes::Reply::json(502, "bad gateway"), true);
    ASSERT_EQ(run_benchmark(with(1, 2), console_), RunOutcome::Completed);
    EXPECT_THAT(printed(), HasSubstr("Retrying question 5 in 0.0 s (502 Bad Gateway)"));
    EXPECT_THAT(printed(), Not(HasSubstr("Error judging")));
}

TEST_F(RunParallel, ARateLimitOnEveryRequestEndsWithEveryAnswerStoredAsAnError) {
    set_model_handler([](const ChatCall&) { return fakes::Reply::json(429, "{}"); });
    RunSettings s = with(4, 2);
    // With the default limit the run would stop after five failed questions, and the count of
    // calls below needs all 24 to be asked.
    s.max_consecutive_errors = 0;
    ASSERT_EQ(run_benchmark(s, console_), RunOutcome::Completed);
    const auto answers = stored(1);
    ASSERT_EQ(answers.size(), static_cast<std::size_t>(QUESTIONS));
    for (const auto& answer : answers) {
        EXPECT_THAT(std::get<2>(answer), HasSubstr("(429)"));
    }
    // Three attempts per question.
    EXPECT_EQ(calls().size(), static_cast<std::size_t>(QUESTIONS * 3 + QUESTIONS));

    // By default the run stops after five failed questions in a row.
    output_.str("");
    EXPECT_EQ(run_benchmark(with(4, 1), console_), RunOutcome::Stopped);
    EXPECT_THAT(printed(), HasSubstr("Run stopped after 5 failed questions in a row."));
    // The pattern leaves the run's number open. The command ends right after the retries, with no
    // stop rule, because none was given.
    EXPECT_THAT(printed(), ::testing::ContainsRegex("Continue the run with: olb-runner continue "
                                                    "[0-9]+ --concurrency 4 --retries 1\n"));
}

TEST_F(RunParallel, RetryErrorsAsksTheFailedAnswersAgainAndReplacesThem) {
    set_model_handler([](const ChatCall& call) {
        // Questions 2 and 4 fail at the model and question 6 fails at the judge. They are not next
        // to each other, so the default stop rule does not come into play.
        return call.content.rfind("Q2 ", 0) == 0 || call.content.rfind("Q4 ", 0) == 0
                   ? fakes::Reply::json(500, "down")
                   : chat_reply("Answer: " + call.content);
    });
    set_judge_handler([](const ChatCall& call) {
        return call.content.find("Q6 ") != std::string::npos
                   ? fakes::Reply::json(500, "judge down")
                   : chat_reply("VERDICT: " + wanted_verdict(call.content) + "\nREASONING: Ok.");
    });
    ASSERT_EQ(run_benchmark(with(3), console_), RunOutcome::Completed);
    EXPECT_THAT(printed(), HasSubstr("2 of 24 answers failed; 1 judgement failed"));
    EXPECT_THAT(printed(), HasSubstr("Re-ask them with: olb-runner continue 1 --concurrency 3 "
                                     "--retries 0 --retry-errors\n"));
    // Kept to prove later that the answers which did not fail are left as they were.
    const auto before = stored(1);

    // Without the flag, resuming a completed run starts a new one.
    set_model_handler([](const ChatCall& call) { return chat_reply("Answer: " + call.content); });
    set_judge_handler([](const ChatCall& call) {
        return chat_reply("VERDICT: " + wanted_verdict(call.content) + "\nREASONING: Ok.");
    });
    // The recorded calls add up over both runs, so only the difference belongs to the second one.
    const std::size_t calls_before = calls().size();
    RunSettings again = with(3, 0, true);
    // This is what makes a completed run open to a resume and picks out its failed answers.
    again.retry_errors = true;
    output_.str("");
    ASSERT_EQ(run_benchmark(again, console_), RunOutcome::Completed);
    // The 24 answered questions include the three failed ones, which are then announced
    // separately.
    EXPECT_THAT(printed(), HasSubstr("Resuming test run #1 (24 questions answered)\n"
                                     "Asking again 3 questions whose answer or judgement failed"));
    // Only the three failed questions were asked, each once, and judged.
    EXPECT_EQ(calls().size() - calls_before, 6u);
    // The answers were replaced in run 1 and no second run was created.
    EXPECT_EQ(db().list_runs().size(), 1u);

    const auto after = stored(1);
    // Still 24 answers, so the new ones took the place of the failed ones and were not added
    // beside them.
    ASSERT_EQ(after.size(), static_cast<std::size_t>(QUESTIONS));
    for (std::size_t i = 0; i < after.size(); ++i) {
        const std::string& id = std::get<0>(after[i]);
        if (id == "2" || id == "4" || id == "6") {
            EXPECT_THAT(std::get<2>(after[i]), ::testing::StartsWith("Answer: Q"));
            EXPECT_EQ(std::get<4>(after[i]), "Ok.");
        } else {
            // The same index means the same question in both lists, because both hold the same
            // unique ids and are sorted by id first.
            EXPECT_EQ(after[i], before[i]);
        }
    }
    const auto run_row = db().get_run(1);
    ASSERT_TRUE(run_row && run_row->completed_at);
    EXPECT_THAT(printed(), HasSubstr("Results saved."));
}

TEST_F(RunParallel, CtrlCWithEightCallsInFlightKeepsTheStoredAnswersAndResumes) {
    // The first eight questions are answered at once; then every call waits
    // until eight are in flight, and the eighth presses Ctrl+C.
    std::mutex mutex;
    std::condition_variable changed;
    int answered = 0;
    int waiting = 0;
    set_model_handler([&](const ChatCall& call) {
        std::unique_lock lock(mutex);
        // Lets eight questions through, so that there can be stored answers for the interrupt to
        // keep.
        if (answered < 8) {
            ++answered;
            return chat_reply("Answer: " + call.content);
        }
        // The eighth waiting call proves that all eight places are taken when the interrupt comes.
        if (++waiting == 8) {
            util::request_interrupt();
        }
        fakes::Reply held = chat_reply("too late");
        // The delay travels with the reply, so the handler returns and frees the mutex at once,
        // and the other calls can still come in and be counted.
        held.delay = std::chrono::seconds(30);
        return held;
    });
    EXPECT_THROW(run_benchmark(with(8), console_), util::Interrupted);
    const auto runs = db().list_runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_FALSE(runs[0].completed_at.has_value());
    const auto kept = stored(1);
    // An upper bound and not an exact number, because an answer already given may not yet be
    // stored when the interrupt comes.
    EXPECT_LE(kept.size(), 8u);
    for (const auto& answer : kept) {
        // None of the held replies may be stored, so no kept answer can read "too late".
        EXPECT_THAT(std::get<2>(answer), ::testing::StartsWith("Answer: Q"));
    }
    EXPECT_THAT(printed(), HasSubstr("Continue it with: olb-runner continue 1 --concurrency 8 "
                                     "--retries 0\n"));

    // The interrupt is a request kept outside the run. It has to be cleared first, or the resumed
    // run would find it still set.
    util::clear_interrupt();
    set_model_handler([](const ChatCall& call) { return chat_reply("Answer: " + call.content); });
    ASSERT_EQ(run_benchmark(with(8, 0, true), console_), RunOutcome::Completed);
    // The kept answers and the newly asked ones together make up the full set, with no question
    // missing or stored twice.
    EXPECT_EQ(stored(1).size(), static_cast<std::size_t>(QUESTIONS));
}

}  // namespace
}  // namespace olb::run::testing
