#pragma once
// QuestionCache: question sets stored per version under the cache
// directory (`v<version>/questions.json`, `metadata.json`,
// `judge-prompts.json`, and `versions.json`). Files are written pretty with
// \u escapes, through a temporary file renamed into place. Draft sets are
// never kept. Throws std::runtime_error when a file cannot be written.
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace olb::platform {

inline constexpr int CACHE_TTL_DAYS = 7;

class QuestionCache {
public:
    // Absent: the program's cache directory.
    explicit QuestionCache(std::optional<std::filesystem::path> cache_dir = std::nullopt);

    std::optional<nlohmann::ordered_json> get(const std::string& version);
    bool is_stale(const std::string& version);
    std::optional<nlohmann::ordered_json> get_judge_prompts(const std::string& version);
    void store(const std::string& version, const nlohmann::ordered_json& data);
    std::optional<nlohmann::ordered_json> get_versions_list();
    void store_versions_list(const nlohmann::ordered_json& data);
    void clear(const std::optional<std::string>& version = std::nullopt);

    const std::filesystem::path& dir() const { return dir_; }

private:
    std::filesystem::path dir_;
};

}  // namespace olb::platform
