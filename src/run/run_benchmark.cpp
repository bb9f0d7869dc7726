#include "run/run_benchmark.h"

#include <chrono>

#include <fmt/format.h>
#include <memory>
#include <set>

#include "backends/factory.h"
#include "platform/platform_client.h"
#include "platform/question_cache.h"
#include "present/run_usage_text.h"
#include "present/source_run.h"
#include "run/backend_keys.h"
#include "run/judge_choice.h"
#include "run/question_loop.h"
#include "run/question_set.h"
#include "run/question_source.h"
#include "run/rejudging.h"
#include "run/resume_command.h"
#include "run/run_scores.h"
#include "run/summary.h"
#include "run/tier_progress.h"
#include "scoring/judge.h"
#include "store/database_keepalive.h"
#include "store/export.h"
#include "store/results_db.h"
#include "store/run_lock.h"
#include "store/run_reader.h"
#include "store/run_usage.h"
#include "util/files.h"
#include "util/interrupt.h"
#include "util/standard_output.h"
#include "util/time_format.h"

namespace olb::run {
namespace {

std::unique_ptr<backends::LLMBackend> build_backend(const config::Config& config,
                                                    const std::string& name) {
    const config::BackendConfig settings = config.get_backend_config(name);
    return backends::get_backend(name, settings.api_key, settings.base_url);
}

void print_questions_loaded(term::Console& console, term::Console& err, const QuestionSet& set) {
    if (set.is_draft) {
        err.print(
            "[yellow]⚠️  Testing draft version - results won't be published to leaderboard[/]");
        err.print();
    }
    const TierCounts counts = loaded_tier_counts(set);
    console.print("[green]✓ " + std::to_string(set.questions.size()) + " questions loaded[/]");
    console.print("  Tier 1: " + std::to_string(counts[0]) + ", Tier 2: " +
                  std::to_string(counts[1]) + ", Tier 3: " + std::to_string(counts[2]));
    console.print();
}

struct RunRow {
    std::int64_t id = 0;
    std::set<std::string> answered;  // not asked again
    std::set<std::string> reasked;   // failed answers asked again and replaced
    // This process writes the run's answers while it holds this.
    std::optional<store::RunLock> lock;
    // Set when there is nothing to do: run `id`, left as it is, is complete
    // (NothingToContinue) or holds no failed answer to ask again
    // (NothingToAskAgain).
    std::optional<RunOutcome> nothing_to_do;
};

// The run `find` returns, locked while it is still incomplete. The run
// found may be completed by its writer just before the lock is taken; it is
// then looked for again.
template <typename Find>
std::optional<store::TestRun> lock_unfinished(store::ResultsDB& db, RunRow& row, const Find& find) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto unfinished = find();
        if (!unfinished) {
            return std::nullopt;
        }
        row.lock.emplace(db.path(), unfinished->id);
        const auto now = db.get_run(unfinished->id);
        if (now && !now->completed_at) {
            return unfinished;
        }
        row.lock.reset();
    }
    return std::nullopt;
}

// The run the settings name, locked: as it is when incomplete; when failed
// answers (`judgements_only`: failed judgements) are to be asked again and
// it holds some, made incomplete again. Nothing, with `row.nothing_to_do`
// saying why, when it is complete and there is nothing to ask again: never
// another run. Throws std::runtime_error when it is not stored or
// `belongs` refuses it (`refusal` says why).
template <typename Belongs>
std::optional<store::TestRun> named_run_to_resume(store::ResultsDB& db, const RunSettings& settings,
                                                  bool judgements_only, RunRow& row,
                                                  const Belongs& belongs,
                                                  const std::string& refusal) {
    const std::int64_t id = *settings.resume_run_id;
    const auto check = [&](const std::optional<store::TestRun>& run) {
        if (!run) {
            throw std::runtime_error(fmt::format("Test run #{} not found.", id));
        }
        if (!belongs(*run)) {
            throw std::runtime_error(refusal);
        }
    };
    check(db.get_run(id));
    row.id = id;
    row.lock.emplace(db.path(), id);
    // Looked at again once locked: its writer may have just completed it.
    auto run = db.get_run(id);
    check(run);
    if (!run->completed_at) {
        return run;
    }
    if (!settings.retry_errors) {
        row.nothing_to_do = RunOutcome::NothingToContinue;
    } else if (db.get_failed_question_ids(id, judgements_only).empty()) {
        row.nothing_to_do = RunOutcome::NothingToAskAgain;
    } else {
        db.reopen_run(id);
        return run;
    }
    row.lock.reset();
    return std::nullopt;
}

// The model run the settings name (run_to_resume's way with a number).
std::optional<store::TestRun> chosen_run_to_resume(store::ResultsDB& db,
                                                   const RunSettings& settings,
                                                   const std::string& version, RunRow& row) {
    return named_run_to_resume(
        db, settings, false, row,
        [&](const store::TestRun& run) {
            return run.model == settings.model && run.benchmark_version == version &&
                   !run.source_run_id;
        },
        fmt::format("Test run #{} is not a run of {} on version {}; nothing was asked.",
                    *settings.resume_run_id, settings.model, version));
}

// The run to continue, locked: the latest incomplete run of the model and
// version; when failed answers are to be asked again and there is none, the
// latest run holding failed answers, made incomplete again once locked.
std::optional<store::TestRun> run_to_resume(store::ResultsDB& db, const RunSettings& settings,
                                            const std::string& version, RunRow& row) {
    if (settings.resume_run_id) {
        return chosen_run_to_resume(db, settings, version, row);
    }
    if (auto incomplete = lock_unfinished(
            db, row, [&] { return db.get_incomplete_run(settings.model, version); })) {
        return incomplete;
    }
    if (!settings.retry_errors) {
        return std::nullopt;
    }
    auto failed = db.get_latest_run_with_failures(settings.model, version);
    if (!failed) {
        if (auto latest = db.get_latest_run(settings.model, version)) {
            row.id = latest->id;
            row.nothing_to_do = RunOutcome::NothingToAskAgain;
        }
        return std::nullopt;
    }
    row.lock.emplace(db.path(), failed->id);
    if (failed->completed_at) {
        db.reopen_run(failed->id);
    }
    return failed;
}

// The re-judging to continue, locked: the one the settings name, else the
// latest unfinished one of the source run by the same judge model and
// backend.
std::optional<store::TestRun> rejudging_to_resume(store::ResultsDB& db, const RunSettings& settings,
                                                  const std::string& judge_backend,
                                                  std::int64_t source_run_id, RunRow& row) {
    if (settings.resume_run_id) {
        return named_run_to_resume(
            db, settings, true, row,
            [&](const store::TestRun& run) {
                return run.source_run_id == source_run_id &&
                       run.judge_model == settings.judge_model &&
                       run.judge_backend == judge_backend;
            },
            fmt::format("Test run #{} is not a re-judging of run #{} by {} via {}; nothing was "
                        "asked.",
                        *settings.resume_run_id, source_run_id, settings.judge_model,
                        judge_backend));
    }
    return lock_unfinished(db, row, [&] {
        return db.get_incomplete_rejudging(source_run_id, settings.judge_model, judge_backend);
    });
}

// Continues run `id` in `row`: its answered questions are not asked again.
void take_up(term::Console& console, store::ResultsDB& db, RunRow& row, std::int64_t id) {
    row.id = id;
    row.answered = db.get_answered_question_ids(id);
    console.print("[yellow]Resuming test run #" + std::to_string(id) + " (" +
                  std::to_string(row.answered.size()) + " questions answered)[/]");
}

// The failed answers of the run taken up (`judgements_only`: those whose
// judgement failed) are open again, their new answers replacing them.
void reopen_failed(term::Console& console, store::ResultsDB& db, RunRow& row,
                   bool judgements_only) {
    row.reasked = db.get_failed_question_ids(row.id, judgements_only);
    for (const std::string& id : row.reasked) {
        row.answered.erase(id);
    }
    if (row.reasked.empty()) {
        return;
    }
    const std::size_t count = row.reasked.size();
    console.print(
        judgements_only
            ? fmt::format("[yellow]Judging again {} answer{} whose judgement failed[/]", count,
                          count == 1 ? "" : "s")
            : fmt::format("[yellow]Asking again {} question{} whose answer or judgement failed[/]",
                          count, count == 1 ? "" : "s"));
}

// The row of a re-judging, locked: the one to continue when resuming (said
// when there is none; a new one follows, as for a run), else a new one.
RunRow open_rejudging_row(term::Console& console, store::ResultsDB& db, const RunSettings& settings,
                          const QuestionSet& set, const std::string& judge_backend,
                          std::int64_t source_run_id) {
    RunRow row;
    if (settings.resume) {
        if (auto resumed = rejudging_to_resume(db, settings, judge_backend, source_run_id, row)) {
            take_up(console, db, row, resumed->id);
            if (settings.retry_errors) {
                reopen_failed(console, db, row, true);
            }
            return row;
        }
        if (row.nothing_to_do) {
            return row;
        }
        console.print("[yellow]" +
                      term::escape(fmt::format(
                          "No unfinished re-judging of run #{} by {} via {}; starting a new one.",
                          source_run_id, settings.judge_model, judge_backend)) +
                      "[/]");
    }
    store::NewRun run{settings.model,       settings.backend, set.version,
                      settings.judge_model, judge_backend,    set.is_draft};
    run.source_run_id = source_run_id;
    auto [created, lock] = db.create_locked_run(run);
    row.id = created.id;
    row.lock.emplace(std::move(lock));
    return row;
}

// The run row of this invocation, locked: the run to continue when
// resuming, else a new one. Throws store::RunBusyError when another process
// writes the run to continue.
RunRow open_run_row(term::Console& console, store::ResultsDB& db, const RunSettings& settings,
                    const QuestionSet& set, const std::string& judge_backend,
                    const Rejudging* rejudging) {
    if (rejudging) {
        return open_rejudging_row(console, db, settings, set, judge_backend,
                                  rejudging->source_run_id);
    }
    RunRow row;
    if (settings.resume) {
        if (auto resumed = run_to_resume(db, settings, set.version, row)) {
            take_up(console, db, row, resumed->id);
            if (settings.retry_errors) {
                reopen_failed(console, db, row, false);
            }
            return row;
        }
        if (row.nothing_to_do) {
            return row;
        }
    }
    auto [run, lock] = db.create_locked_run({settings.model, settings.backend, set.version,
                                             settings.judge_model, judge_backend, set.is_draft});
    row.id = run.id;
    row.lock.emplace(std::move(lock));
    return row;
}

// The questions of tiers 1 to 3 answered before this invocation.
int answered_in_tiers(const QuestionSet& set, const std::set<std::string>& answered) {
    int count = 0;
    for (const Question& question : set.questions) {
        const bool asked = question.tier && *question.tier >= 1 &&
                           *question.tier <= static_cast<long long>(scoring::TIERS.size());
        if (asked && answered.count(question.id) != 0) {
            ++count;
        }
    }
    return count;
}

void print_stopped(term::Console& err, const RunSettings& settings,
                   const std::string& judge_backend, int failed, const std::string& command) {
    err.print();
    err.print("[red]" +
              term::escape(fmt::format(
                  "Run stopped after {} failed questions in a row. Check the service's "
                  "address, the model name and the API key (model {} via {}, judge {} "
                  "via {}).",
                  failed, settings.model, settings.backend, settings.judge_model, judge_backend)) +
              "[/]");
    err.print("Continue the run with: [cyan]" + term::escape(command) + "[/]");
}

// Failed model calls and failed judge calls among the stored answers.
FailureCounts count_failures(const std::vector<store::AnswerGrade>& grades) {
    FailureCounts counts;
    counts.answers = static_cast<int>(grades.size());
    for (const store::AnswerGrade& grade : grades) {
        counts.failed_answers += grade.failed_answer ? 1 : 0;
        counts.failed_judgements += grade.failed_judgement ? 1 : 0;
    }
    return counts;
}

// The connections of the workers after the first: one more model backend
// and judge per question in flight.
struct ExtraClients {
    std::vector<std::unique_ptr<backends::LLMBackend>> backends;
    std::vector<std::unique_ptr<scoring::Judge>> judges;
};

std::vector<QuestionClients> worker_clients(const RunSettings& settings, const QuestionSet& set,
                                            const std::string& judge_backend_name,
                                            QuestionClients first, ExtraClients& extra) {
    std::vector<QuestionClients> clients{first};
    for (int i = 1; i < settings.concurrency; ++i) {
        // A re-judging has no model to ask.
        backends::LLMBackend* model =
            first.model_backend
                ? extra.backends.emplace_back(build_backend(settings.config, settings.backend))
                      .get()
                : nullptr;
        backends::LLMBackend& judge_backend =
            *extra.backends.emplace_back(build_backend(settings.config, judge_backend_name));
        scoring::Judge& judge = *extra.judges.emplace_back(std::make_unique<scoring::Judge>(
            judge_backend, settings.judge_model, set.judge_prompts));
        clients.push_back({model, judge});
    }
    return clients;
}

std::int64_t micros_between(std::chrono::system_clock::time_point from,
                            std::chrono::system_clock::time_point to) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(to - from).count();
    return micros > 0 ? micros : 0;
}

// Keeps the questions a re-judging grades: those the source run holds an
// answer to in the same tier.
void keep_stored_answers(QuestionSet& set, const StoredAnswers& answers) {
    std::erase_if(set.questions, [&answers](const Question& question) {
        const std::optional<int> stored_tier = answers.tier_of(question.id);
        return !stored_tier || !question.tier || *stored_tier != *question.tier;
    });
}

// The lines a re-judging's summary ends with: where its answers came from
// and how far the two judges agree.
void print_rejudging_lines(term::Console& console, store::ResultsDB& db, const store::TestRun& run,
                           std::int64_t source_run_id) {
    console.print();
    if (const auto line = present::source_run_line(run)) {
        console.print(term::escape(*line));
    }
    // Answers the source run replaced after they were copied are no pair of
    // the same answer, and failed judgements no verdict: both left out.
    store::RunReader reader(db);
    console.print(term::escape(scoring::agreement_line(scoring::judge_agreement(
        reader.graded_answers(source_run_id), reader.graded_answers(run.id),
        reader.changed_answer_texts(source_run_id, run.id)))));
}

}  // namespace

RunOutcome run_benchmark(const RunSettings& settings, term::Console& console, term::Console& err) {
    return run_benchmark_ended(settings, console, err).outcome;
}

RunEnd run_benchmark_ended(const RunSettings& settings, term::Console& console,
                           term::Console& err) {
    return grade_run(settings, nullptr, console, err);
}

RunEnd grade_run(const RunSettings& settings, const Rejudging* rejudging, term::Console& console,
                 term::Console& err) {
    const config::Config& config = settings.config;

    // The clients close their connections when they are destroyed, whichever
    // way the run ends.
    auto platform = platform::PlatformAPIClient::from_config(config);

    platform::QuestionCache cache;
    store::ResultsDB db;
    db.require_writable();  // before anything is asked or fetched
    const store::DatabaseKeepAlive keep_database_open(db.path());

    // A re-judging never calls the model: it needs neither its key nor its backend.
    std::unique_ptr<backends::LLMBackend> model_backend;
    if (!rejudging) {
        require_backend_key(err, config, settings.backend, KeyRole::Model);
        model_backend = build_backend(config, settings.backend);
    }

    std::string judge_backend_name;
    if (settings.judge_backend) {
        judge_backend_name = *settings.judge_backend;
    } else {
        AutomaticJudge chosen = choose_judge_backend(settings.backend, config);
        if (chosen.local_judge_warning) {
            err.print(
                "[yellow]Warning: Using local model for judging. Results may be less "
                "reliable.[/]");
        }
        judge_backend_name = chosen.backend;
    }
    require_backend_key(err, config, judge_backend_name, KeyRole::Judge);
    const std::unique_ptr<backends::LLMBackend> judge_backend =
        build_backend(config, judge_backend_name);

    QuestionSet set =
        obtain_question_set(console, err, {platform, cache, config.platform.url},
                            settings.benchmark_version.value_or("current"), settings.is_draft);
    print_questions_loaded(console, err, set);
    const TierCounts asked = asked_tier_counts(set);
    if (asked[0] + asked[1] + asked[2] == 0) {
        err.print("[red]" +
                  term::escape(fmt::format(
                      "Error: Benchmark version {} has no questions in tiers 1–3.", set.version)) +
                  "[/]");
        return {RunOutcome::NoQuestions, 0};
    }
    if (rejudging) {
        keep_stored_answers(set, rejudging->answers);
        if (set.questions.empty()) {
            throw RejudgeRefused(fmt::format("Run #{} holds no answer to a question of version {}.",
                                             rejudging->source_run_id, set.version));
        }
        console.print(fmt::format("Re-judging {} answers of run #{}", set.questions.size(),
                                  rejudging->source_run_id));
        console.print();
    }

    std::optional<RunRow> opened;
    try {
        opened.emplace(open_run_row(console, db, settings, set, judge_backend_name, rejudging));
    } catch (const store::RunBusyError& busy) {
        err.print("[red]" + term::escape(busy.what()) + "[/]");
        return {RunOutcome::HeldByAnotherProcess, busy.run_id()};
    }
    RunRow& row = *opened;
    if (row.nothing_to_do) {
        console.print(*row.nothing_to_do == RunOutcome::NothingToContinue
                          ? nothing_to_continue_line(row.id)
                          : nothing_to_ask_again_line(row.id, rejudging != nullptr));
        return {*row.nothing_to_do, row.id};
    }
    console.print("[bold]Testing: " + term::escape(settings.model) + " via " +
                  term::escape(settings.backend) + "[/]");
    console.print("[bold]Judge: " + term::escape(settings.judge_model) + " via " +
                  term::escape(judge_backend_name) + "[/]");
    console.print();
    const util::DateTime started = util::now_local();
    const auto started_clock = std::chrono::system_clock::now();
    console.print("[dim]Test started: " + format_seconds(started) + "[/]");
    console.print();
    // No model is paid for while no one can read the run: standard output
    // that failed (a closed pipe, a full disk) stops it before the first call.
    util::check_standard_output();

    const RepeatedSettings repeated = repeated_settings(settings);
    const std::string continue_line = continue_command(row.id, repeated);
    scoring::Judge judge(*judge_backend, settings.judge_model, set.judge_prompts);
    ExtraClients extra_clients;
    LoopOutcome outcome;
    try {
        TierProgress progress(err, asked_tier_counts(set), answered_in_tiers(set, row.answered),
                              set.weights);
        const QuestionLoop loop{worker_clients(settings, set, judge_backend_name,
                                               {model_backend.get(), judge}, extra_clients),
                                settings.model,
                                db,
                                row.id,
                                progress,
                                settings.max_consecutive_errors,
                                settings.retry,
                                row.reasked,
                                rejudging ? &rejudging->answers : nullptr};
        outcome = ask_open_questions(loop, set, row.answered);
        progress.stop();
    } catch (const util::Interrupted&) {
        err.print();
        err.print("[yellow]Test run #" + std::to_string(row.id) +
                  " is incomplete. Continue it with:[/] [cyan]" + term::escape(continue_line) +
                  "[/]");
        throw;
    }
    if (outcome.stopped) {
        print_stopped(err, settings, judge_backend_name, outcome.failed_in_a_row, continue_line);
        return {RunOutcome::Stopped, row.id};
    }

    // Every graded answer is stored, those of earlier invocations included.
    const std::vector<store::AnswerGrade> grades = db.get_answer_grades(row.id);
    const RunScores scores = compute_scores(scoring::tally_by_tier(grades), set.weights);
    db.complete_run(row.id, scores.weighted, scores.tier_scores[0], scores.tier_scores[1],
                    scores.tier_scores[2]);

    const util::DateTime ended = util::now_local();
    const auto ended_clock = std::chrono::system_clock::now();
    const std::optional<store::TestRun> completed = db.get_run(row.id);
    // A re-judging asks only its failed judgements again (its failed model
    // answers would need the model): the command is offered when there are
    // such.
    const FailureCounts failures = count_failures(grades);
    const bool can_ask_again = !rejudging || failures.failed_judgements > 0;
    print_summary(console,
                  {settings.model, set.version, row.id, started, ended,
                   micros_between(started_clock, ended_clock), scores, failures,
                   can_ask_again ? retry_errors_command(row.id, repeated) : std::string()});
    if (rejudging && completed) {
        print_rejudging_lines(console, db, *completed, rejudging->source_run_id);
    }

    if (settings.output_path) {
        util::FileWriter out(*settings.output_path);
        store::write_export(db, row.id, [&out](std::string_view piece) { out.write(piece); });
        out.commit();
        console.print("[green]Results exported to " + term::escape(settings.output_path->string()) +
                      "[/]");
    }
    // The run's tokens and times come last, after everything above.
    if (completed) {
        present::print_run_usage(console, store::read_run_usage(db.path(), *completed));
    }
    return {RunOutcome::Completed, row.id};
}

}  // namespace olb::run
