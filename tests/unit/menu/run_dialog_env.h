#pragma once
// The run dialogue's test environment: a menu screen (ScreenEnv) with a fake
// platform serving the sample set as the current version and as the archived
// version "0.9.0", and a fake LM Studio server that is also the judge
// ("fake-judge"), saved as the configuration in the temporary home.
#include "fakes/fake_chat.h"
#include "fakes/fake_platform.h"
#include "screen_env.h"
#include "store/results_db.h"

namespace olb::menu::testing {

class RunDialogEnv : public ScreenEnv {
  protected:
    void SetUp() override {
        ScreenEnv::SetUp();
        nlohmann::ordered_json archived = fakes::FakePlatformOptions::sample().questions;
        archived["version"] = {{"semantic_version", "0.9.0"}};
        platform_.routes().add_question_set("0.9.0", archived);

        config_.platform.url = platform_.base_url();
        config_.platform.api_key = fakes::FAKE_PLATFORM_KEY;
        config_.defaults.backend = "lmstudio";
        config_.defaults.judge_model = "fake-judge";
        config_.defaults.judge_backend = "lmstudio";
        config_.backends.push_back({"lmstudio", {std::nullopt, chat_.base_url() + "/v1"}});
        config_.save();
    }

    // Every stored run, newest first.
    std::vector<store::TestRun> runs() { return store::ResultsDB().list_runs(100); }

    fakes::FakePlatform platform_;
    fakes::FakeChatService chat_;
    config::Config config_;
};

}  // namespace olb::menu::testing
