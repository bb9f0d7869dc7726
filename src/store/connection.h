#pragma once
// How the store opens a connection to a results database: read-write, a
// busy time-out of 5 seconds, and SQLite's shared cache, so that the
// connections one process opens to the same file one after another share
// its page cache, parsed schema and open log while any of them is open
// (see DatabaseKeepAlive). The store's operations run one at a time and
// never hold a transaction past their return, so connections sharing the
// cache never wait on each other; other processes are kept apart by the
// file locks as usual.
#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>
#include <optional>
#include <stdexcept>

namespace olb::store {

inline constexpr int BUSY_TIMEOUT_MS = 5000;

// The results database cannot be used at all: its path names something
// that is not a regular file (a FIFO would hold every reader), or a file
// SQLite finds damaged or not a database. The message is one line naming
// the file, what is wrong and what to do: "Cannot use {path}: it is a FIFO,
// not a regular file. Move it aside, or run `olb-runner reset-db` to start
// a new one."
class UnusableDatabaseError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Throws UnusableDatabaseError when `path` names (through symlinks)
// something other than a regular file; nothing there is no error.
void check_database_file(const std::filesystem::path& path);

// The UnusableDatabaseError for an error SQLite gave on the file at `path`
// when it says the file is damaged or no database (SQLITE_NOTADB,
// SQLITE_CORRUPT); nothing for any other error.
std::optional<UnusableDatabaseError> unusable_database(const std::filesystem::path& path,
                                                       const SQLite::Exception& error);

// Throws SQLite::Exception when the file cannot be opened, and
// UnusableDatabaseError when the path names no regular file.
SQLite::Database open_connection(const std::filesystem::path& path, bool create = false);

// A connection for reading only (same busy time-out), for the commands and
// pages that only show what is stored. A database in write-ahead logging
// needs its -wal and -shm files even to be read, and SQLite cannot create
// them in a directory it may not write. When the file cannot be opened for
// that reason and nothing can write there (the directory is not writable
// and no log is waiting to be copied into the file), it is opened as
// immutable, which needs neither. With `one_thread`, SQLite takes no lock
// around each call on the connection (multi-thread mode): for a connection
// that one thread at a time uses, with the statements made on it. Throws
// SQLite::Exception when the file cannot be read, and UnusableDatabaseError
// when the path names no regular file or a file that is no database.
SQLite::Database open_reading_connection(const std::filesystem::path& path,
                                         bool one_thread = false);

// Copies the write-ahead log into the database file and empties it, so that
// the file alone holds every committed change (a copy of it loses nothing).
// Waits up to the busy time-out for readers in another process that still
// read an older state. Never throws; false when not everything could be
// copied (such a reader stayed, or the file is not writable).
bool checkpoint_log(SQLite::Database& db) noexcept;

}  // namespace olb::store
