#pragma once
// QuestionCache: question sets stored on disk per benchmark version, under
// the cache directory:
//   v<version>/questions.json      the question-set document as received
//   v<version>/judge-prompts.json  its `judge_prompts` member, when it has one
//   v<version>/metadata.json       version, cached_at, checksum, question_count
//   versions.json                  a versions list with `_cached_at`
// A question set is fresh for CACHE_TTL_DAYS, a versions list for one day.
// Files are written pretty with \u escapes, each through a temporary file
// renamed into place, so an interrupted store never leaves a partial file.
//
// The version name becomes one directory name: "/", "\", "%", NUL and other
// control characters are written as %XX, so no name reaches outside the
// cache directory; ordinary names ("1.2.0", "current") are used unchanged.
//
// Reading never throws: missing, unreadable or malformed files count as
// absent (or stale). Writing and removing throw std::runtime_error
// (std::filesystem::filesystem_error or the file helpers' error).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace olb::platform {

inline constexpr int CACHE_TTL_DAYS = 7;
inline constexpr int VERSIONS_TTL_DAYS = 1;

class QuestionCache {
  public:
    // Absent: the program's cache directory (created by config::get_cache_dir).
    explicit QuestionCache(std::optional<std::filesystem::path> cache_dir = std::nullopt);

    // The stored question set of `version`, or absent.
    std::optional<nlohmann::ordered_json> get(const std::string& version);
    // True unless the entry was stored at most CACHE_TTL_DAYS ago.
    bool is_stale(const std::string& version);
    std::optional<nlohmann::ordered_json> get_judge_prompts(const std::string& version);
    // Writes questions.json, judge-prompts.json (when `data` has
    // `judge_prompts`) and metadata.json.
    void store(const std::string& version, const nlohmann::ordered_json& data);
    // The cached versions list, or absent when missing or older than a day.
    std::optional<nlohmann::ordered_json> get_versions_list();
    // Writes a copy of `data` with `_cached_at` set to now.
    void store_versions_list(const nlohmann::ordered_json& data);
    // Removes the entry of `version`; absent or empty: everything under the root.
    void clear(const std::optional<std::string>& version = std::nullopt);

    const std::filesystem::path& dir() const { return dir_; }
    // The entry directory of `version` (not created).
    std::filesystem::path version_dir(std::string_view version) const;

  private:
    // version_dir, created if missing; failures are ignored (reads then find nothing).
    std::filesystem::path ensure_version_dir(std::string_view version) const;

    std::filesystem::path dir_;
};

// "v" followed by the version, with path separators, "%" and control
// characters written as %XX.
std::string version_dir_name(std::string_view version);

}  // namespace olb::platform
