// The run dialogue with runs already in the database: continuing an
// unfinished run, re-asking failed answers, a run the stop rule ended, and
// the run settings of the configuration.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include "menu/run_dialog.h"
#include "menu/screens.h"
#include "run_dialog_env.h"
#include "store/results_db.h"
#include "store/run_lock.h"
#include "util/files.h"

namespace olb::menu::testing {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr int QUESTIONS = 10;  // in the sample question set
const char* const CONTINUE = "Continue it instead of starting a new run?";
const char* const STOPPED_HINT = "Choose the same model again from this menu to continue the run.";

class RunDialogWithRuns : public RunDialogEnv {
  protected:
    void SetUp() override {
        RunDialogEnv::SetUp();

        // The model answers every question but those in `failing_` (HTTP
        // 500, as often as counted there); the judge accepts everything.
        chat_.server().set_handler([this](const fakes::RecordedRequest& request) {
            const auto body = json::parse(request.body);
            const auto content = body["messages"][0]["content"].get<std::string>();
            const std::string model = body["model"].get<std::string>();
            if (fakes::is_judge_prompt(content)) {
                return fakes::Reply::json(
                    200, fakes::openai_completion_body(model, "VERDICT: ACCEPTED\nREASONING: ok"));
            }
            std::lock_guard lock(mutex_);
            asked_.push_back(content);
            if (auto failing = failing_.find(content);
                failing != failing_.end() && failing->second > 0) {
                --failing->second;
                return fakes::Reply::text(500, "model crashed");
            }
            return fakes::Reply::json(200, fakes::openai_completion_body(model, "An answer"));
        });
    }

    // An incomplete run of model "m" holding answers to `answered`.
    std::int64_t unfinished_run(const std::string& version,
                                const std::vector<std::string>& answered) {
        store::ResultsDB db;
        const auto run = db.create_run("m", "lmstudio", version, "fake-judge", "lmstudio");
        for (const std::string& id : answered) {
            store::NewResponse response;
            response.run_id = run.id;
            response.question_id = id;
            response.tier = 1;
            response.response_text = "Earlier answer";
            response.verdict = "ACCEPTED";
            db.add_response(response);
        }
        return run.id;
    }

    // The text of a question of the sample set.
    static std::string question_text(const std::string& id) {
        const json set = fakes::FakePlatformOptions::sample().questions;
        for (const auto& question : set["questions"]) {
            if (question["id"].dump() == id || question["id"] == id) {
                return question["content"].get<std::string>();
            }
        }
        ADD_FAILURE() << "no question " << id;
        return "";
    }

    // The model fails question `id` the next `times` times it is asked.
    void fail_question(const std::string& id, int times) {
        const std::string text = question_text(id);
        std::lock_guard lock(mutex_);
        failing_[text] = times;
    }

    // How often the model was asked each question.
    std::map<std::string, int> asked() {
        std::lock_guard lock(mutex_);
        std::map<std::string, int> counts;
        for (const std::string& content : asked_) {
            ++counts[content];
        }
        return counts;
    }

    // Every answer of the run, by question: none may be stored twice.
    std::map<std::string, std::string> answers_of(std::int64_t run) {
        std::map<std::string, std::string> found;
        for (const auto& response : store::ResultsDB().get_responses(run)) {
            EXPECT_TRUE(found.emplace(response.question_id, response.response_text).second)
                << "two answers to " << response.question_id;
        }
        return found;
    }

    bool has_line(const std::string& line) const {
        return ("\n" + printed()).find("\n" + line + "\n") != std::string::npos;
    }

    std::mutex mutex_;
    std::vector<std::string> asked_;
    std::map<std::string, int> failing_;
};

TEST_F(RunDialogWithRuns, ContinuingAnUnfinishedRunAsksOnlyItsOpenQuestions) {
    const std::vector<std::string> earlier = {"t1-sermon-01", "t1-youth-03", "t1-liturgy-05"};
    const std::int64_t id = unfinished_run("1.0.0", earlier);
    // Model, no specific version, continue (default yes), start, pause.
    answers("m\nn\n\n\n\n");
    EXPECT_EQ(run_test_menu(io_), MenuAction::BACK);

    EXPECT_TRUE(has_line("Run #" + std::to_string(id) +
                         " of m on version 1.0.0 is unfinished (3 questions answered)."))
        << printed();
    EXPECT_THAT(printed(), HasSubstr(std::string(CONTINUE) + " [y/n] (y)"));
    // The unfinished run is shown after the summary, before the start.
    EXPECT_LT(printed().find("  Judge: fake-judge (via lmstudio)"), printed().find(CONTINUE));
    EXPECT_LT(printed().find(CONTINUE), printed().find("Start the benchmark?"));
    // The command names the run it continues.
    EXPECT_THAT(printed(),
                HasSubstr("Running command:\nolb-runner continue " + std::to_string(id) + "\n"));

    const auto stored = runs();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(stored[0].completed_at.has_value());
    const auto answers = answers_of(id);
    EXPECT_EQ(answers.size(), static_cast<std::size_t>(QUESTIONS));
    for (const std::string& question : earlier) {
        EXPECT_EQ(answers.at(question), "Earlier answer");
        EXPECT_EQ(asked().count(question_text(question)), 0u) << question;
    }
    const auto counts = asked();
    EXPECT_EQ(counts.size(), static_cast<std::size_t>(QUESTIONS) - earlier.size());
    for (const auto& [question, times] : counts) {
        EXPECT_EQ(times, 1) << question;
    }
}

// The journey the dialogue exists for: Ctrl+C in the middle of a run,
// then the same model again, continued to the end.
TEST_F(RunDialogWithRuns, AnInterruptedRunIsContinuedWithoutAskingAnyAnswerAgain) {
    std::atomic<int> model_calls{0};
    chat_.server().set_handler([&model_calls](const fakes::RecordedRequest& request) {
        const auto body = json::parse(request.body);
        const auto content = body["messages"][0]["content"].get<std::string>();
        const std::string model = body["model"].get<std::string>();
        if (fakes::is_judge_prompt(content)) {
            return fakes::Reply::json(
                200, fakes::openai_completion_body(model, "VERDICT: ACCEPTED\nREASONING: ok"));
        }
        if (++model_calls == 4) {
            util::request_interrupt();
            return fakes::Reply::never_answer();
        }
        return fakes::Reply::json(200, fakes::openai_completion_body(model, "An answer"));
    });
    answers("m\nn\n\n\n");
    run_test_menu(io_);
    EXPECT_THAT(printed(), HasSubstr("Test interrupted by user"));
    ASSERT_EQ(runs().size(), 1u);
    const std::int64_t id = runs()[0].id;
    // The answers stored before Ctrl+C (the fourth was cut off).
    const int stored = static_cast<int>(answers_of(id).size());
    EXPECT_GE(stored, 1);
    EXPECT_LE(stored, 3);

    answers("m\nn\ny\ny\n\n");
    run_test_menu(io_);
    EXPECT_TRUE(has_line("Run #" + std::to_string(id) + " of m on version 1.0.0 is unfinished (" +
                         std::to_string(stored) + " questions answered)."));
    ASSERT_EQ(runs().size(), 1u);
    EXPECT_TRUE(runs()[0].completed_at.has_value());
    EXPECT_EQ(answers_of(id).size(), static_cast<std::size_t>(QUESTIONS));
    // No stored answer was asked for again: only the questions asked
    // before Ctrl+C and not stored are asked a second time.
    EXPECT_EQ(model_calls.load(), QUESTIONS + (4 - stored));
}

TEST_F(RunDialogWithRuns, DecliningStartsANewRunAndLeavesTheOldOneAsItWas) {
    const std::int64_t old = unfinished_run("1.0.0", {"t1-sermon-01"});
    answers("m\nn\nn\n\n\n");
    run_test_menu(io_);

    EXPECT_THAT(printed(), HasSubstr("Running command:\n"
                                     "olb-runner test --model m --backend lmstudio\n"));
    const auto stored = runs();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_NE(stored[0].id, old);
    EXPECT_TRUE(stored[0].completed_at.has_value());
    EXPECT_EQ(answers_of(stored[0].id).size(), static_cast<std::size_t>(QUESTIONS));
    EXPECT_FALSE(store::ResultsDB().get_run(old)->completed_at.has_value());
    EXPECT_EQ(answers_of(old).size(), 1u);
}

// Which unfinished run is offered: the latest of the model, of the chosen
// version (or any), never another model's nor one another process writes.
TEST_F(RunDialogWithRuns, TheLatestUnfinishedRunOfTheModelAndVersionIsOffered) {
    const std::int64_t older = unfinished_run("1.0.0", {"t1-sermon-01"});
    const std::int64_t archived = unfinished_run("0.9.0", {"t1-sermon-01", "t1-youth-03"});
    {
        store::ResultsDB db;
        db.create_run("other-model", "lmstudio", "1.0.0", "fake-judge", "lmstudio");
    }

    // No version chosen: the latest of any version. Declined at the start.
    answers("m\nn\n\nn\n");
    run_test_menu(io_);
    EXPECT_TRUE(has_line("Run #" + std::to_string(archived) +
                         " of m on version 0.9.0 is unfinished (2 questions answered)."));

    // Version 1.0.0 chosen (the first row of the list).
    answers("m\ny\nn\n1\n\nn\n");
    run_test_menu(io_);
    EXPECT_TRUE(has_line("Run #" + std::to_string(older) +
                         " of m on version 1.0.0 is unfinished (1 question answered)."))
        << printed();

    // Another model: nothing to offer.
    answers("new-model\nn\nn\n");
    run_test_menu(io_);
    EXPECT_THAT(printed(), Not(HasSubstr("is unfinished")));

    // The latest written by another process: none is offered.
    {
        const store::RunLock writer(store::ResultsDB().path(), archived);
        answers("m\nn\nn\n");
        run_test_menu(io_);
        EXPECT_THAT(printed(), Not(HasSubstr("is unfinished")));
        EXPECT_THAT(printed(), Not(HasSubstr(CONTINUE)));
    }

    // Continuing the one of another version runs that version's questions.
    answers("m\nn\n\n\n\n");
    run_test_menu(io_);
    EXPECT_THAT(printed(), HasSubstr("Running command:\nolb-runner continue " +
                                     std::to_string(archived) + "\n"));
    std::string fetched;
    for (const auto& request : platform_.requests()) {
        if (request.path == "/api/runner/questions") {
            fetched = request.param("version").value_or("");
        }
    }
    EXPECT_EQ(fetched, "0.9.0");
    EXPECT_EQ(answers_of(archived).size(), static_cast<std::size_t>(QUESTIONS));
    EXPECT_TRUE(store::ResultsDB().get_run(archived)->completed_at.has_value());
    EXPECT_FALSE(store::ResultsDB().get_run(older)->completed_at.has_value());
}

TEST_F(RunDialogWithRuns, FailedAnswersOfTheRunJustEndedAreAskedAgainOnRequest) {
    // An older unfinished run of the same model and version stays as it is.
    const std::int64_t older = unfinished_run("1.0.0", {"t1-sermon-01"});
    fail_question("t2-doctrine-01", 1);
    fail_question("t3-worldview-01", 1);
    // Model, no version, not the unfinished run, start; yes to asking again; pause.
    answers("m\nn\nn\n\ny\n\n");
    run_test_menu(io_);

    const std::string out = printed();
    EXPECT_THAT(out, HasSubstr("\nAsk the 2 failed questions again now? [y/n] (n)"));
    EXPECT_LT(out.find("Ask the 2 failed"), out.find("Press Enter to return to main menu"));
    const auto stored = runs();
    ASSERT_EQ(stored.size(), 2u);
    const std::int64_t id = stored[0].id;
    EXPECT_NE(id, older);
    EXPECT_TRUE(stored[0].completed_at.has_value());
    EXPECT_TRUE(store::ResultsDB().get_failed_question_ids(id).empty());
    const auto answers = answers_of(id);
    EXPECT_EQ(answers.size(), static_cast<std::size_t>(QUESTIONS));
    EXPECT_EQ(answers.at("t2-doctrine-01"), "An answer");
    // The new summary follows: the run's own line for run `id` again.
    EXPECT_THAT(out, HasSubstr("Resuming test run #" + std::to_string(id)));
    EXPECT_THAT(out, HasSubstr("Asking again 2 questions whose answer or judgement failed"));
    // Only the failed questions were asked a second time.
    for (const auto& [question, times] : asked()) {
        const bool failed = question == question_text("t2-doctrine-01") ||
                            question == question_text("t3-worldview-01");
        EXPECT_EQ(times, failed ? 2 : 1) << question;
    }
    EXPECT_FALSE(store::ResultsDB().get_run(older)->completed_at.has_value());
    EXPECT_EQ(answers_of(older).size(), 1u);
}

TEST_F(RunDialogWithRuns, FailedAnswersStayWhenTheOfferIsDeclined) {
    fail_question("t2-doctrine-01", 1);
    answers("m\nn\n\n\n\n");
    run_test_menu(io_);
    EXPECT_THAT(printed(), HasSubstr("Ask the 1 failed question again now? [y/n] (n)"));
    ASSERT_EQ(runs().size(), 1u);
    EXPECT_EQ(store::ResultsDB().get_failed_question_ids(runs()[0].id),
              std::set<std::string>{"t2-doctrine-01"});
    EXPECT_EQ(asked().at(question_text("t2-doctrine-01")), 1);
}

TEST_F(RunDialogWithRuns, ARunWithoutFailuresOffersNothing) {
    answers("m\nn\n\n\n");
    run_test_menu(io_);
    EXPECT_THAT(printed(), Not(HasSubstr("failed questions again")));
    EXPECT_THAT(printed(), Not(HasSubstr(STOPPED_HINT)));
}

// A run the stop rule ended: the hint to continue it from the menu, no
// offer to ask again; choosing the model again continues it.
TEST_F(RunDialogWithRuns, ARunStoppedByFailuresPointsBackToTheMenu) {
    config_.defaults.max_consecutive_errors = 2;
    config_.save();
    fail_question("t1-sermon-01", 1);
    fail_question("102", 1);
    answers("m\nn\n\n\n");
    run_test_menu(io_);
    const std::string out = printed();
    EXPECT_THAT(out, HasSubstr("Run stopped after 2 failed questions in a row."));
    EXPECT_THAT(out, HasSubstr("\n" + std::string(STOPPED_HINT) + "\n\nPress Enter"));
    EXPECT_LT(out.find("Continue the run with:"), out.find(STOPPED_HINT));
    EXPECT_THAT(out, Not(HasSubstr("failed questions again")));
    ASSERT_EQ(runs().size(), 1u);
    const std::int64_t id = runs()[0].id;
    EXPECT_FALSE(runs()[0].completed_at.has_value());

    answers("m\nn\n\n\n\n");
    run_test_menu(io_);
    EXPECT_TRUE(has_line("Run #" + std::to_string(id) +
                         " of m on version 1.0.0 is unfinished (0 questions answered)."));
    ASSERT_EQ(runs().size(), 1u);
    EXPECT_TRUE(runs()[0].completed_at.has_value());
    EXPECT_EQ(answers_of(id).size(), static_cast<std::size_t>(QUESTIONS));
}

// Run settings that differ from their defaults are shown in the summary
// and used by the run; wrong ones are named and take their defaults.
TEST_F(RunDialogWithRuns, TheConfiguredRunSettingsAreShownAndUsed) {
    config_.defaults.concurrency = 3;
    config_.defaults.retries = 2;
    config_.save();
    // The model fails once with a 503 the retry turns into an answer.
    fakes::Reply busy = fakes::Reply::text(503, "busy");
    busy.headers.push_back({"retry-after-ms", "1"});
    chat_.server().enqueue(busy);
    answers("m\nn\nn\n");
    run_test_menu(io_);
    EXPECT_THAT(printed(), HasSubstr("  Judge: fake-judge (via lmstudio)\n"
                                     "  Concurrency: 3\n"
                                     "  Retries: 2\n\n"));
    EXPECT_THAT(printed(), Not(HasSubstr("Max consecutive errors")));

    answers("m\nn\n\n\n");
    run_test_menu(io_);
    EXPECT_THAT(printed(), HasSubstr("Running command:\n"
                                     "olb-runner test --model m --backend lmstudio\n"));
    ASSERT_EQ(runs().size(), 1u);
    EXPECT_TRUE(store::ResultsDB().get_failed_question_ids(runs()[0].id).empty());

    std::string text = *util::read_file(home() / ".olb-runner" / "config.json");
    text.replace(text.find("\"concurrency\": 3"), 16, "\"concurrency\": 3.0");
    util::write_file_atomic(home() / ".olb-runner" / "config.json", text, 0600);
    answers("m\nn\nn\n");
    run_test_menu(io_);
    EXPECT_THAT(printed(), HasSubstr("Ignoring defaults.concurrency in config.json: expected a "
                                     "whole number from 1 to 64.\n"));
    EXPECT_THAT(printed(), HasSubstr("  Judge: fake-judge (via lmstudio)\n  Retries: 2\n\n"));
}

}  // namespace
}  // namespace olb::menu::testing
