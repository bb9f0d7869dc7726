#pragma once
// The diagnostics screens, each on its own (the diagnostics menu opens
// them). They load the configuration, run their probes with a spinner and
// end with the pause prompt. Network failures are shown, never thrown;
// prompts throw util::Interrupted on Ctrl+C or closed input.
#include "menu/frame.h"
#include "menu/probes.h"

namespace olb::menu {

// Configuration, platform health, versions, questions and the backend, with
// a count of passed, failed and skipped checks.
void run_full_diagnostics(Io& io, const ProbeTimeouts& timeouts = {});
void test_platform_connection(Io& io, const ProbeTimeouts& timeouts = {});
void test_backend_connection(Io& io, const ProbeTimeouts& timeouts = {});
void list_versions_diagnostic(Io& io, const ProbeTimeouts& timeouts = {});
void test_question_download(Io& io, const ProbeTimeouts& timeouts = {});
// The platform's endpoints for the configured address; no request.
void view_api_endpoints(Io& io);

}  // namespace olb::menu
