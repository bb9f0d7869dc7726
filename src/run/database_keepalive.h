#pragma once
// DatabaseKeepAlive: one idle connection to the results database, held
// while a run writes to it. The store opens and closes a connection for
// every stored answer; with write-ahead logging the connection that closes
// last copies the log into the database and syncs it, and the next one to
// open rebuilds the log's index, so without a connection staying open each
// answer pays for several disk syncs. The idle connection runs no statement
// and holds no transaction: readers and writers go on as before.
// Never throws: when the file cannot be opened the run simply goes without.
#include <filesystem>
#include <memory>

namespace SQLite {
class Database;
}

namespace olb::run {

class DatabaseKeepAlive {
  public:
    explicit DatabaseKeepAlive(const std::filesystem::path& db_path);
    ~DatabaseKeepAlive();
    DatabaseKeepAlive(const DatabaseKeepAlive&) = delete;
    DatabaseKeepAlive& operator=(const DatabaseKeepAlive&) = delete;

    bool is_open() const { return db_ != nullptr; }

  private:
    std::unique_ptr<SQLite::Database> db_;
};

}  // namespace olb::run
