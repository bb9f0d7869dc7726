/*
 * Guards the writing of runs with one lock file per run, its name built from the database path and
 * the run id. take() does the locking for both classes: RunLock takes a single run's lock, and
 * DatabaseLocks searches the database's directory for lock files and takes each one it recognises.
 * Both hold what they took until they are destroyed.
 */
#include "store/run_lock.h"

#include <charconv>
#include <string>
#include <system_error>

#include <fmt/format.h>

namespace olb::store {
namespace {

std::runtime_error lock_error(const std::filesystem::path& path, const std::error_code& error) {
    return std::runtime_error(fmt::format("Cannot lock {}: {}", path.string(), error.message()));
}

// Opens and locks `path`; throws RunBusyError when another process holds it.
os::FileLock take(const std::filesystem::path& path, std::int64_t run_id) {
    // Filled in by try_lock() for the error below; a value of 0 is reported as "unknown".
    os::ProcessId holder = 0;
    try {
        std::optional<os::FileLock> lock = os::FileLock::try_lock(path, holder);
        if (lock) {
            return std::move(*lock);
        }
    } catch (const std::system_error& failed) {
        // Rethrown with the path, because the system's message alone would not tell which file
        // failed.
        throw lock_error(path, failed.code());
    }
    throw RunBusyError(run_id, holder);
}

}  // namespace

RunBusyError::RunBusyError(std::int64_t run_id, os::ProcessId holder)
    : std::runtime_error(fmt::format("Run #{} is being continued by another olb-runner process "
                                     "(process {}); wait for it to finish or stop it.",
                                     run_id, holder > 0 ? std::to_string(holder) : "unknown")),
      run_id_(run_id),
      holder_(holder) {}

DatabaseBusyError::DatabaseBusyError(const RunBusyError& busy)
    : std::runtime_error(fmt::format(
          "The results database cannot be reset: run #{} is being written by another "
          "olb-runner process (process {}); wait for it to finish or stop it.",
          busy.run_id(), busy.holder() > 0 ? std::to_string(busy.holder()) : "unknown")) {}

std::filesystem::path run_lock_path(const std::filesystem::path& db_path, std::int64_t run_id) {
    std::filesystem::path path = db_path;
    // `+=` extends the file name where `/=` would add a directory level: "results.db" and run 7
    // give "results.db.run-7.lock".
    path += ".run-" + std::to_string(run_id) + ".lock";
    return path;
}

RunLock::RunLock(const std::filesystem::path& db_path, std::int64_t run_id)
    : run_id_(run_id), lock_(take(run_lock_path(db_path, run_id), run_id)) {}

RunLock::RunLock(os::FileLock lock, std::int64_t run_id)
    : run_id_(run_id), lock_(std::move(lock)) {}

DatabaseLocks::DatabaseLocks(const std::filesystem::path& db_path) {
    std::filesystem::path dir = db_path.parent_path();
    // A bare file name such as "results.db" has no parent path, and its lock files lie in the
    // current directory.
    if (dir.empty()) {
        dir = ".";
    }
    const std::string prefix = db_path.filename().string() + ".run-";
    constexpr std::string_view SUFFIX = ".lock";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        // The length test demands at least one character between prefix and suffix, so the two
        // cannot overlap and `begin` stays before `end` below.
        if (name.size() <= prefix.size() + SUFFIX.size() || name.rfind(prefix, 0) != 0 ||
            name.compare(name.size() - SUFFIX.size(), SUFFIX.size(), SUFFIX) != 0) {
            continue;
        }
        std::int64_t run_id = 0;
        const char* begin = name.data() + prefix.size();
        const char* end = name.data() + name.size() - SUFFIX.size();
        const auto [rest, error] = std::from_chars(begin, end, run_id);
        // The whole middle part must be a number: "results.db.run-12.lock" gives 12, while
        // "results.db.run-12x.lock" is passed over.
        if (error != std::errc() || rest != end) {
            continue;
        }
        try {
            // Locks the file that was found, not a path rebuilt from the number, which for
            // "run-007.lock" would name "run-7.lock". If a later file throws, the locks already in
            // locks_ are released as the vector is destroyed.
            locks_.push_back(RunLock(take(entry.path(), run_id), run_id));
        } catch (const RunBusyError& busy) {
            throw DatabaseBusyError(busy);
        }
    }
}

bool run_is_held(const std::filesystem::path& db_path, std::int64_t run_id) {
    return os::is_locked(run_lock_path(db_path, run_id));
}

}  // namespace olb::store
