#pragma once
// How the store opens a connection to a results database: read-write, a
// busy time-out of 5 seconds, and SQLite's shared cache, so that the
// connections one process opens to the same file one after another share
// its page cache, parsed schema and open log while any of them is open
// (see DatabaseKeepAlive). The store's operations run one at a time and
// never hold a transaction past their return, so connections sharing the
// cache never wait on each other; other processes are kept apart by the
// file locks as usual.
// Throws SQLite::Exception when the file cannot be opened.
#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>

namespace olb::store {

inline constexpr int BUSY_TIMEOUT_MS = 5000;

SQLite::Database open_connection(const std::filesystem::path& path, bool create = false);

}  // namespace olb::store
