#pragma once
// ResponseIndex: the ordering and filtering keys (id, tier, verdict) of every
// stored response, grouped by run and kept for the life of the process, so
// that paging and counting a run's responses does not scan the whole
// `responses` table (which has no index on its run) on every request.
//
// Each request still reads the database afresh: `refresh` adds the responses
// stored since the last request (a cheap range read by id). The store only
// ever adds responses; when the file is another one, or the newest response
// the index knew has changed or gone, the index is rebuilt from scratch.
// Throws SQLite::Exception from the reads.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "viewer/results_reader.h"

namespace olb::viewer {

class ResponseIndex {
  public:
    void refresh(ResultsReader& reader, const std::filesystem::path& db_path);
    void clear();

    // False when the run has a response whose tier is not an integer: the
    // index cannot order it exactly as SQL does, so callers ask SQL instead.
    bool exact_for(std::int64_t run_id) const;
    // The run's keys ordered by tier, then id (empty for an unknown run).
    const std::vector<ResponseKey>& keys_of(std::int64_t run_id) const;
    VerdictCounts counts_of(std::int64_t run_id) const;

  private:
    struct RunKeys {
        std::vector<ResponseKey> keys;
        bool exact = true;
    };
    struct FileIdentity {
        std::uintmax_t device = 0;
        std::uintmax_t inode = 0;
        friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
    };

    void add(ResponseKey key);

    std::map<std::int64_t, RunKeys> runs_;
    std::optional<FileIdentity> file_;
    std::int64_t last_id_ = 0;
    std::optional<std::string> last_fingerprint_;
};

}  // namespace olb::viewer
