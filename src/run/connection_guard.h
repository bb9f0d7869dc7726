#pragma once
// ConnectionGuard: closes a run's connections when it leaves its scope,
// normally or by an error or interrupt: the model's backend, then the
// judge's backend, then the platform client. Errors of `close` are ignored.
#include "backends/llm_backend.h"
#include "platform/platform_client.h"

namespace olb::run {

class ConnectionGuard {
  public:
    explicit ConnectionGuard(platform::PlatformAPIClient& platform) : platform_(platform) {}
    ~ConnectionGuard();
    ConnectionGuard(const ConnectionGuard&) = delete;
    ConnectionGuard& operator=(const ConnectionGuard&) = delete;

    void set_model_backend(backends::LLMBackend* backend) { model_ = backend; }
    void set_judge_backend(backends::LLMBackend* backend) { judge_ = backend; }

  private:
    platform::PlatformAPIClient& platform_;
    backends::LLMBackend* model_ = nullptr;
    backends::LLMBackend* judge_ = nullptr;
};

}  // namespace olb::run
