/*
 * Reads single members out of parsed JSON documents and turns a missing or ill-typed one into an
 * absent value or a default. The readers go through `member`, which accepts a value of any type,
 * so lookups can be chained without first checking for an object. `text_member` and
 * `integer_member` add conversions on top of it. Results are copies, except that `questions_of`
 * returns a reference which may point into its argument.
 */
#include "platform/documents.h"

#include <cmath>
#include <limits>

#include "util/utf8.h"

namespace olb::platform {
using nlohmann::ordered_json;

namespace {

// The pointer leads into `object` and holds only while that document lives unchanged. Null means
// no such member, or no object at all; a member whose value is JSON null still gives a pointer.
const ordered_json* member(const ordered_json& object, std::string_view name) {
    if (!object.is_object()) {
        return nullptr;
    }
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// Text members: strings unchanged, other values in their JSON form, null absent.
std::optional<std::string> text_member(const ordered_json& object, std::string_view name) {
    const ordered_json* value = member(object, name);
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    if (value->is_string()) {
        return value->get<std::string>();
    }
    return value->dump();
}

std::optional<long long> integer_member(const ordered_json& object, std::string_view name) {
    const ordered_json* value = member(object, name);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (value->is_number_integer()) {
        return value->get<long long>();
    }
    // A fraction is cut off here, so 12.9 counts as 12, while `question_tier` refuses such a
    // value.
    if (value->is_number_float() && std::isfinite(value->get<double>())) {
        return static_cast<long long>(value->get<double>());
    }
    return std::nullopt;
}

}  // namespace

std::vector<VersionEntry> read_versions(const ordered_json& versions_list) {
    std::vector<VersionEntry> entries;
    const ordered_json* versions = member(versions_list, "versions");
    if (versions == nullptr || !versions->is_array()) {
        return entries;
    }
    // An item that is not an object still adds an entry, with its optional fields absent, so the
    // result is as long as the array.
    for (const ordered_json& item : *versions) {
        VersionEntry entry;
        entry.semantic_version = text_member(item, "semantic_version");
        entry.marketing_version = text_member(item, "marketing_version");
        entry.status = text_member(item, "status");
        entry.question_count = integer_member(item, "question_count");
        entry.release_date = text_member(item, "release_date");
        entry.is_draft = is_draft(item);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::optional<std::string> current_version(const ordered_json& versions_list) {
    return text_member(versions_list, "current_version");
}

std::string status_label(std::string_view status) {
    if (status == "current") {
        return "⭐ Current";
    }
    if (status == "draft") {
        return "🔨 Draft";
    }
    if (status == "locked") {
        return "🔒 Locked";
    }
    if (status == "archived") {
        return "📦 Archived";
    }
    return std::string(status);
}

std::string release_day(const std::optional<std::string>& release_date) {
    if (!release_date) {
        return "";
    }
    // "2025-01-15T10:00:00Z" gives "2025-01-15"; a shorter text has nothing to cut.
    return std::string(util::take_code_points(*release_date, 10));
}

const ordered_json& questions_of(const ordered_json& question_set) {
    // The result is a reference, so the fallback has to outlive the call; a local array would
    // leave it dangling.
    static const ordered_json empty = ordered_json::array();
    const ordered_json* questions = member(question_set, "questions");
    return questions != nullptr && questions->is_array() ? *questions : empty;
}

std::optional<std::string> semantic_version_of(const ordered_json& question_set) {
    const ordered_json* version = member(question_set, "version");
    if (version == nullptr) {
        return std::nullopt;
    }
    if (version->is_string()) {
        return version->get<std::string>();
    }
    // A version that is neither text nor an object, such as the number 2, has no members and ends
    // up absent.
    const ordered_json* semantic = member(*version, "semantic_version");
    if (semantic != nullptr && semantic->is_string()) {
        return semantic->get<std::string>();
    }
    return std::nullopt;
}

std::optional<std::string> checksum_of(const ordered_json& question_set) {
    const ordered_json* version = member(question_set, "version");
    // A version given as plain text has no members, so such a set has no checksum.
    const ordered_json* checksum = version ? member(*version, "checksum") : nullptr;
    if (checksum != nullptr && checksum->is_string()) {
        return checksum->get<std::string>();
    }
    return std::nullopt;
}

ordered_json judge_prompts_of(const ordered_json& question_set) {
    // The order sets the precedence: with `judge_prompts` as {} and `prompts` as {"a": "x"}, the
    // second is returned.
    for (std::string_view name : {"judge_prompts", "prompts"}) {
        const ordered_json* prompts = member(question_set, name);
        if (prompts != nullptr && prompts->is_object() && !prompts->empty()) {
            return *prompts;
        }
    }
    return ordered_json::object();
}

bool is_draft(const ordered_json& document) {
    const ordered_json* draft = member(document, "is_draft");
    return draft != nullptr && draft->is_boolean() && draft->get<bool>();
}

std::string question_id(const ordered_json& question) {
    // A missing `id` and a null one both give "", so questions without an id cannot be told apart
    // by it.
    return text_member(question, "id").value_or("");
}

std::optional<long long> question_tier(const ordered_json& question) {
    const ordered_json* tier = member(question, "tier");
    if (tier == nullptr) {
        return std::nullopt;
    }
    // This test has to come first, because the library counts unsigned values as integers too:
    // read straight into a long long, 9223372036854775808 would turn negative.
    if (tier->is_number_unsigned()) {
        const auto value = tier->get<unsigned long long>();
        if (value > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) {
            return std::nullopt;
        }
        return static_cast<long long>(value);
    }
    if (tier->is_number_integer()) {
        return tier->get<long long>();
    }
    // A tier written "1.0" is tier 1; "1.5" is no tier.
    if (tier->is_number_float()) {
        const double value = tier->get<double>();
        // Converting a double outside the range of long long is undefined; the bound of 1e18 stays
        // well below its maximum of about 9.22e18.
        if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 1e18) {
            return static_cast<long long>(value);
        }
    }
    return std::nullopt;
}

std::string question_content(const ordered_json& question) {
    return text_member(question, "content").value_or("");
}

std::optional<std::string> question_category(const ordered_json& question) {
    return text_member(question, "category");
}

}  // namespace olb::platform
