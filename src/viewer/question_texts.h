#pragma once
// Question texts for users with elevated access, looked up in the
// process-wide map (ViewerState), then the local question cache, then the
// platform. None of these throws: a missing cache entry, an unreadable file,
// a bad document or a failed platform request gives nothing. Safe to call
// from several threads; the map is locked only while it is read or merged.
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/question_cache.h"

namespace olb::viewer {

using QuestionTexts = std::map<std::string, std::string>;

// Id (in text form) to content of every question of a question-set document
// that has both; numeric ids become their decimal text.
QuestionTexts question_texts_of(const nlohmann::ordered_json& question_set);

// The locally cached question set that a run of `version` asked: the set
// cached under that version, else the one cached as the current version
// when it is that version (a run without a named version caches its set
// as the current one). Throws what QuestionCache throws.
std::optional<nlohmann::ordered_json> cached_question_set(platform::QuestionCache& cache,
                                                          const std::string& version);

// Merges `texts` into the map; an id already there takes the new text.
void merge_question_texts(const QuestionTexts& texts);

// Merges the locally cached question set of `version` (cached_question_set)
// into the map.
void load_questions_for_version(const std::string& version);

// The question texts of `version` from the platform (configured key and
// address); empty without a key or on any failure.
QuestionTexts fetch_questions_from_api(const std::string& version);

// The text of a question from the map alone.
std::optional<std::string> lookup_question_text(const std::string& question_id);

// The text of a question: from the map, else after loading the version from
// the cache, else (when allowed) from a platform fetch, which is merged into
// the map whole.
std::optional<std::string> get_question_text(const std::string& question_id,
                                             const std::optional<std::string>& version,
                                             bool fetch_from_api);

}  // namespace olb::viewer
