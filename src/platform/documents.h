#pragma once
// Readers for the platform's documents (versions list, question set,
// questions). They take the documents as parsed, tolerate missing members
// and members of the wrong type, and never throw.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace olb::platform {

// One entry of the versions list; absent members (or null) stay absent.
struct VersionEntry {
    std::optional<std::string> semantic_version;
    std::optional<std::string> marketing_version;
    std::optional<std::string> status;
    std::optional<long long> question_count;
    std::optional<std::string> release_date;
    bool is_draft = false;
};

// The entries of `versions` in the platform's order; none when absent.
std::vector<VersionEntry> read_versions(const nlohmann::ordered_json& versions_list);
// The list's `current_version`, or absent.
std::optional<std::string> current_version(const nlohmann::ordered_json& versions_list);

// "⭐ Current", "🔨 Draft", "🔒 Locked", "📦 Archived"; any other status unchanged.
std::string status_label(std::string_view status);
// The date part (first 10 characters) of a release date; empty when absent.
std::string release_day(const std::optional<std::string>& release_date);

// The question set's `questions` array, or an empty array.
const nlohmann::ordered_json& questions_of(const nlohmann::ordered_json& question_set);
// The set's semantic version: `version` as text, or its object's
// `semantic_version`; absent otherwise.
std::optional<std::string> semantic_version_of(const nlohmann::ordered_json& question_set);
// The `checksum` of the set's `version` object, or absent.
std::optional<std::string> checksum_of(const nlohmann::ordered_json& question_set);
// `judge_prompts` when it is a non-empty object, else `prompts` when it is
// one, else an empty object (the built-in prompts apply).
nlohmann::ordered_json judge_prompts_of(const nlohmann::ordered_json& question_set);
// The set's or an entry's `is_draft`; false when absent or not a boolean.
bool is_draft(const nlohmann::ordered_json& document);

// A question's `id` as text: text unchanged, an integer in decimal form.
std::string question_id(const nlohmann::ordered_json& question);
// A question's `tier` when it is a whole number (1 and 1.0 alike); absent
// otherwise.
std::optional<long long> question_tier(const nlohmann::ordered_json& question);
// A question's `content`, or "" when absent.
std::string question_content(const nlohmann::ordered_json& question);
// A question's `category`, or absent.
std::optional<std::string> question_category(const nlohmann::ordered_json& question);

}  // namespace olb::platform
