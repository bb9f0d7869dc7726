/*
 * Keeps question sets and the versions list as JSON files under one directory, with a subdirectory
 * for each version. `store` writes a version's files, and `get`, `get_judge_prompts` and
 * `is_stale` read them back from disk on each call, since the object holds only the directory.
 * `get` returns an old entry as readily as a new one, so a caller that cares about age must ask
 * `is_stale`; `get_versions_list` applies its own limit.
 */
#include "platform/question_cache.h"

#include <cstdint>
#include <system_error>

#include <fmt/format.h>

#include "config/paths.h"
#include "platform/documents.h"
#include "platform/parse_document.h"
#include "util/files.h"
#include "util/json_write.h"
#include "util/time_format.h"
#include "util/utf8.h"

namespace olb::platform {
namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// The LL suffix makes the whole product 64-bit: 86,400,000,000 does not fit into 32 bits.
constexpr std::int64_t MICROS_PER_DAY = 24LL * 60 * 60 * 1000 * 1000;

// The parsed JSON file, or absent when it is missing, unreadable, not JSON
// or nested more than 128 levels deep (the JSON reader refuses it).
std::optional<ordered_json> read_json(const fs::path& path) {
    std::optional<std::string> text = util::read_file(path);
    if (!text) {
        return std::nullopt;
    }
    std::optional<ordered_json> value = try_parse_document(util::repair_utf8(*text));
    // A file holding just `null` counts as absent, so judge prompts stored as null read back as no
    // prompts.
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    return value;
}

void write_json(const fs::path& path, const ordered_json& value) {
    util::write_file_atomic(path, util::to_pretty_json(value, true));
}

std::string now_iso() {
    return util::format_iso(util::now_local());
}

// Microseconds from an ISO local time to now; absent when the text is not a date-time.
std::optional<std::int64_t> age_micros(std::string_view iso) {
    std::optional<util::DateTime> then = util::parse_datetime(iso);
    if (!then) {
        return std::nullopt;
    }
    // Negative when the stamp lies in the future, as after the clock was set back; both age limits
    // then take the entry as fresh.
    return util::to_epoch_micros(util::now_local()) - util::to_epoch_micros(*then);
}

std::size_t question_count_of(const ordered_json& data) {
    auto questions = data.find("questions");
    return questions != data.end() && questions->is_array() ? questions->size() : 0;
}

}  // namespace

// Makes one directory name of a version: "a/b" becomes "va%2Fb". "%" is escaped as well, or the
// versions "a/b" and "a%2Fb" would share a directory. The leading "v" keeps ".." from naming the
// parent.
std::string version_dir_name(std::string_view version) {
    std::string name = "v";
    for (char c : version) {
        // Where char is signed, the bytes of a non-ASCII letter are negative and would pass the
        // test for control characters; unsigned, they stay unescaped.
        auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == '%' || byte < 0x20 || byte == 0x7f) {
            name += fmt::format("%{:02X}", byte);
        } else {
            name += c;
        }
    }
    return name;
}

QuestionCache::QuestionCache(std::optional<fs::path> cache_dir)
    : dir_(cache_dir ? std::move(*cache_dir) : config::get_cache_dir()) {}

fs::path QuestionCache::version_dir(std::string_view version) const {
    return dir_ / version_dir_name(version);
}

// The readers use this too, so asking for an uncached version leaves an empty directory behind. A
// failure is ignored: the read that follows then finds no file.
fs::path QuestionCache::ensure_version_dir(std::string_view version) const {
    fs::path path = version_dir(version);
    std::error_code ignored;
    fs::create_directories(path, ignored);
    return path;
}

std::optional<ordered_json> QuestionCache::get(const std::string& version) {
    return read_json(ensure_version_dir(version) / "questions.json");
}

bool QuestionCache::is_stale(const std::string& version) {
    std::optional<ordered_json> metadata = read_json(ensure_version_dir(version) / "metadata.json");
    if (!metadata || !metadata->is_object() || metadata->empty()) {
        return true;
    }
    auto cached_at = metadata->find("cached_at");
    if (cached_at == metadata->end() || !cached_at->is_string() ||
        cached_at->get_ref<const std::string&>().empty()) {
        return true;
    }
    std::optional<std::int64_t> age = age_micros(cached_at->get_ref<const std::string&>());
    // An entry goes stale only beyond the limit; at exactly CACHE_TTL_DAYS it is still fresh. A
    // stamp that is no date-time counts as stale.
    return !age || *age > CACHE_TTL_DAYS * MICROS_PER_DAY;
}

std::optional<ordered_json> QuestionCache::get_judge_prompts(const std::string& version) {
    return read_json(ensure_version_dir(version) / "judge-prompts.json");
}

void QuestionCache::store(const std::string& version, const ordered_json& data) {
    fs::path entry = version_dir(version);
    // This overload throws, unlike the one in `ensure_version_dir`: a failed store is reported,
    // while a failed lookup is just a miss.
    fs::create_directories(entry);

    write_json(entry / "questions.json", data);
    if (data.is_object()) {
        auto prompts = data.find("judge_prompts");
        if (prompts != data.end()) {
            write_json(entry / "judge-prompts.json", *prompts);
        }
    }
    ordered_json metadata = ordered_json::object();
    metadata["version"] = version;
    metadata["cached_at"] = now_iso();
    const std::optional<std::string> checksum = checksum_of(data);
    // A missing checksum is written as null, so the member is present in each metadata file.
    metadata["checksum"] = checksum ? ordered_json(*checksum) : ordered_json(nullptr);
    metadata["question_count"] = data.is_object() ? question_count_of(data) : 0;
    // Written last: if storing stops earlier, a new entry has no `cached_at` and counts as stale.
    write_json(entry / "metadata.json", metadata);
}

std::optional<ordered_json> QuestionCache::get_versions_list() {
    std::optional<ordered_json> data = read_json(dir_ / "versions.json");
    if (!data || !data->is_object()) {
        return std::nullopt;
    }
    // A list with a missing, null or empty stamp has no known age and is returned as it is; a
    // stamp of another type or one that is no date-time makes the list absent.
    auto cached_at = data->find("_cached_at");
    if (cached_at == data->end() || cached_at->is_null()) {
        return data;
    }
    if (!cached_at->is_string()) {
        return std::nullopt;
    }
    const std::string& text = cached_at->get_ref<const std::string&>();
    if (text.empty()) {
        return data;
    }
    std::optional<std::int64_t> age = age_micros(text);
    if (!age || *age > VERSIONS_TTL_DAYS * MICROS_PER_DAY) {
        return std::nullopt;
    }
    return data;
}

void QuestionCache::store_versions_list(const ordered_json& data) {
    fs::create_directories(dir_);
    // The stamp goes into a copy, so the caller's document stays unchanged, and the list read back
    // carries the extra member. `data` has to be an object or null: setting a named member on an
    // array throws.
    ordered_json stamped = data;
    stamped["_cached_at"] = now_iso();
    write_json(dir_ / "versions.json", stamped);
}

// An empty version means the whole cache, not an entry of that name. Clearing everything takes the
// versions list along but leaves the cache directory itself.
void QuestionCache::clear(const std::optional<std::string>& version) {
    if (version && !version->empty()) {
        fs::remove_all(version_dir(*version));
        return;
    }
    if (!fs::exists(dir_)) {
        return;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) {
        fs::remove_all(entry.path());
    }
}

}  // namespace olb::platform
