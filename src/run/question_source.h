#pragma once
// Where a run's question set comes from: the question cache when a named,
// non-draft version is cached and fresh; otherwise the platform, whose
// answer renews the cache (a draft set removes its entry instead); a stale
// cached set when the platform cannot be reached. Prints what it does:
// progress on `out`; warnings and the reasons of a failure on `err` (a
// version the platform does not know points to the versions command, a
// platform that cannot be reached names the address and its setting).
//
// Throws what the platform client throws when no set can be had (after the
// not-found block when the platform reports the version missing), the
// cache's file errors only through that path, std::invalid_argument for a
// fetched set that cannot be read, and util::Interrupted.
#include <optional>
#include <string>

#include "platform/platform_client.h"
#include "platform/question_cache.h"
#include "run/question_set.h"
#include "term/console.h"

namespace olb::run {

struct QuestionSource {
    platform::PlatformAPIClient& platform;
    platform::QuestionCache& cache;
    std::string platform_url;  // shown to the user
};

// `version`: the requested version, "current" when none was requested.
// `is_draft`: the caller knows the version is a draft; the cache is bypassed.
QuestionSet obtain_question_set(term::Console& out, term::Console& err,
                                const QuestionSource& source, const std::string& version,
                                bool is_draft);

}  // namespace olb::run
