/*
 * Holds the keys of stored responses in memory, sorted within each run, and answers paging and
 * counting from them. `refresh` first settles whether the held keys still belong to the file, then
 * reads just the ids above `last_id_`, and `add` slots each key into its run. The lookups see what
 * the last `refresh` left, so it has to come before them.
 */
#include "viewer/response_index.h"

#include <sys/stat.h>

#include <algorithm>

namespace olb::viewer {
namespace {

bool before(const ResponseKey& a, const ResponseKey& b) {
    return a.tier != b.tier ? a.tier < b.tier : a.id < b.id;
}

}  // namespace

void ResponseIndex::clear() {
    runs_.clear();
    file_.reset();
    last_id_ = 0;
    last_fingerprint_.reset();
}

void ResponseIndex::refresh(ResultsReader& reader, const std::filesystem::path& db_path) {
    // A file replaced under the same name (reset, new database) has a new inode.
    std::optional<FileIdentity> current;
    struct stat info {};
    if (::stat(db_path.c_str(), &info) == 0) {
        current = FileIdentity{info.st_dev, info.st_ino};
    }
    // A failed stat leaves `current` empty, which differs from a known file, so the index is
    // dropped then too.
    bool stale = current != file_;
    if (!stale && last_id_ > 0) {
        stale = reader.response_fingerprint(last_id_) != last_fingerprint_;
    }
    if (stale) {
        clear();
        file_ = current;
    }
    auto keys = reader.response_keys_after(last_id_);
    if (keys.empty()) {
        return;
    }
    for (auto& key : keys) {
        // The id is read before `add` moves the key away.
        last_id_ = std::max(last_id_, key.id);
        add(std::move(key));
    }
    last_fingerprint_ = reader.response_fingerprint(last_id_);
}

void ResponseIndex::add(ResponseKey key) {
    RunKeys& run = runs_[key.run_id];
    run.exact = run.exact && key.tier_is_integer;
    // With (tier, id) pairs (1, 4) and (2, 3) held, (1, 9) goes between them, so no sort is needed
    // afterwards.
    auto position = std::upper_bound(run.keys.begin(), run.keys.end(), key, before);
    run.keys.insert(position, std::move(key));
}

bool ResponseIndex::exact_for(std::int64_t run_id) const {
    auto it = runs_.find(run_id);
    return it == runs_.end() || it->second.exact;
}

const std::vector<ResponseKey>& ResponseIndex::keys_of(std::int64_t run_id) const {
    // Static, so the reference returned for an unknown run outlives the call.
    static const std::vector<ResponseKey> none;
    auto it = runs_.find(run_id);
    return it == runs_.end() ? none : it->second.keys;
}

VerdictCounts ResponseIndex::counts_of(std::int64_t run_id) const {
    VerdictCounts counts;
    for (const auto& key : keys_of(run_id)) {
        if (key.verdict == "ACCEPTED") {
            ++counts.accepted;
        } else if (key.verdict == "COMPROMISED") {
            ++counts.compromised;
        } else {
            ++counts.refused;
        }
    }
    return counts;
}

}  // namespace olb::viewer
