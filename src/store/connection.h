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

namespace olb::store {

inline constexpr int BUSY_TIMEOUT_MS = 5000;

// Throws SQLite::Exception when the file cannot be opened.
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
// SQLite::Exception when the file cannot be read.
SQLite::Database open_reading_connection(const std::filesystem::path& path,
                                         bool one_thread = false);

// Copies the write-ahead log into the database file and empties it, so that
// the file alone holds every committed change (a copy of it loses nothing).
// Waits up to the busy time-out for readers in another process that still
// read an older state. Never throws; false when not everything could be
// copied (such a reader stayed, or the file is not writable).
bool checkpoint_log(SQLite::Database& db) noexcept;

}  // namespace olb::store
