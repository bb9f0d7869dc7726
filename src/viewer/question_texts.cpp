/*
 * Finds the text of a question by trying the shared map, the local question cache and the platform
 * in that order. Both later sources yield a question-set document, which question_texts_of reduces
 * to an id-to-text map and merge_question_texts copies into the shared one. Files and network are
 * read without holding the state's mutex, so a slow fetch does not block other lookups. Failures
 * end as empty results, except in cached_question_set, whose exceptions load_questions_for_version
 * catches.
 */
#include "viewer/question_texts.h"

#include "config/config.h"
#include "platform/documents.h"
#include "platform/platform_client.h"
#include "platform/question_cache.h"
#include "util/json_write.h"
#include "viewer/viewer_state.h"

namespace olb::viewer {
namespace {

// A string id is used as it stands and a number becomes text; null, booleans, arrays and objects
// give no key, so their question is left out.
std::optional<std::string> id_text(const nlohmann::ordered_json& id) {
    if (id.is_string()) {
        return id.get<std::string>();
    }
    if (id.is_number_integer()) {
        return std::to_string(id.get<std::int64_t>());
    }
    if (id.is_number_unsigned()) {
        return std::to_string(id.get<std::uint64_t>());
    }
    if (id.is_number_float()) {
        return util::format_float(id.get<double>());
    }
    return std::nullopt;
}

constexpr const char* CURRENT = "current";

}  // namespace

std::optional<nlohmann::ordered_json> cached_question_set(platform::QuestionCache& cache,
                                                          const std::string& version) {
    if (auto document = cache.get(version)) {
        return document;
    }
    // For "current" itself the lookup above was already the answer. For another version the
    // current set counts only if its own semantic version matches, since it may belong to a
    // different one.
    if (version != CURRENT) {
        auto current = cache.get(CURRENT);
        if (current && platform::semantic_version_of(*current) == version) {
            return current;
        }
    }
    return std::nullopt;
}

std::optional<std::string> lookup_question_text(const std::string& question_id) {
    ViewerState& state = viewer_state();
    const std::lock_guard lock(state.mutex);
    auto it = state.questions_cache.find(question_id);
    if (it == state.questions_cache.end()) {
        return std::nullopt;
    }
    // Copies the text while the lock is held, as a merge on another thread may replace the map's
    // string.
    return it->second;
}

QuestionTexts question_texts_of(const nlohmann::ordered_json& question_set) {
    QuestionTexts texts;
    if (!question_set.is_object()) {
        return texts;
    }
    auto questions = question_set.find("questions");
    if (questions == question_set.end() || !questions->is_array()) {
        return texts;
    }
    // A malformed question is skipped by itself and the rest are still used. When an id occurs
    // twice, the last text wins.
    for (const auto& question : *questions) {
        if (!question.is_object()) {
            continue;
        }
        auto id = question.find("id");
        auto content = question.find("content");
        if (id == question.end() || content == question.end() || !content->is_string()) {
            continue;
        }
        std::optional<std::string> key = id_text(*id);
        const auto& text = content->get_ref<const std::string&>();
        if (!key || key->empty() || text.empty()) {
            continue;
        }
        texts[*key] = text;
    }
    return texts;
}

void merge_question_texts(const QuestionTexts& texts) {
    ViewerState& state = viewer_state();
    const std::lock_guard lock(state.mutex);
    for (const auto& [id, text] : texts) {
        state.questions_cache[id] = text;
    }
}

void load_questions_for_version(const std::string& version) {
    try {
        platform::QuestionCache cache;
        if (auto document = cached_question_set(cache, version)) {
            // The texts are extracted before the merge takes the lock, which keeps the locked time
            // short.
            merge_question_texts(question_texts_of(*document));
        }
    } catch (...) {
        // No cache directory or an unreadable entry: the map stays as it was.
    }
}

QuestionTexts fetch_questions_from_api(const std::string& version) {
    try {
        const config::Config cfg = config::load_config();
        const auto& key = cfg.platform.api_key;
        // Without a key no client is created and no request is made.
        if (!key || key->empty()) {
            return {};
        }
        platform::PlatformAPIClient client(*key, cfg.platform.url);
        return question_texts_of(client.get_questions(version));
    } catch (...) {
        // Network failure, time-out, error status, bad JSON, or Ctrl+C (the
        // serving loop sees the flag itself): nothing from the platform.
        return {};
    }
}

std::optional<std::string> get_question_text(const std::string& question_id,
                                             const std::optional<std::string>& version,
                                             bool fetch_from_api) {
    if (auto text = lookup_question_text(question_id)) {
        return text;
    }
    // With no version there is nothing to load or fetch, so the map alone decides.
    if (!version) {
        return std::nullopt;
    }
    load_questions_for_version(*version);
    if (auto text = lookup_question_text(question_id)) {
        return text;
    }
    if (!fetch_from_api) {
        return std::nullopt;
    }
    const QuestionTexts fetched = fetch_questions_from_api(*version);
    // The whole set is merged even if the wanted id is not in it, so later lookups of its other
    // questions need no request.
    merge_question_texts(fetched);
    // Looked up in the fetched set itself, which needs no second lock.
    auto it = fetched.find(question_id);
    if (it == fetched.end()) {
        return std::nullopt;
    }
    return it->second;
}

}  // namespace olb::viewer
