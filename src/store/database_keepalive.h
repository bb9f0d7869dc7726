#pragma once
// DatabaseKeepAlive: one idle connection to a results database, held while
// a run stores its answers. The store opens and closes a connection per
// operation; while this one stays open, those connections join its shared
// cache instead of opening the file, reading the schema and opening the
// write-ahead log again, so each stored answer costs one disk sync like a
// single long-lived connection would. Without any open connection, the
// last one to close would also copy the log into the database every time.
// The idle connection runs no statement and holds no transaction: readers
// and writers in other processes go on as before.
// When it is released, as the run ends (completed, failed or interrupted),
// it copies the write-ahead log into the database file (checkpoint_log), so
// results.db alone holds every answer even while another program keeps the
// file open, which would stop SQLite from doing so at the last close.
// Never throws: when the file cannot be opened the run simply goes without.
#include <filesystem>
#include <memory>

namespace SQLite {
class Database;
}

namespace olb::store {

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

}  // namespace olb::store
