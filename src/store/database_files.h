#pragma once
// Removing a results database from disk: the file itself and the files
// SQLite keeps beside it (-wal, -shm, -journal). A write-ahead log left
// behind would be replayed into the next database made under the same name,
// so every front end that deletes the database goes through here.
// Never throws: returns the first failure (nothing when all went well).
#include <filesystem>
#include <system_error>

namespace olb::store {

// Deletes `db_path` and then its companions; missing files are no failure.
// When the database itself cannot be deleted, its companions are kept.
std::error_code remove_database(const std::filesystem::path& db_path);

}  // namespace olb::store
