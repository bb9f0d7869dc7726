#include "store/connection.h"

#include <sqlite3.h>
#include <unistd.h>

#include <string>
#include <system_error>

namespace olb::store {
namespace {

bool is_unopenable(const SQLite::Exception& e) {
    const int code = e.getErrorCode() & 0xff;
    return code == SQLITE_CANTOPEN || code == SQLITE_READONLY;
}

bool directory_is_writable(const std::filesystem::path& file) {
    std::filesystem::path dir = file.parent_path();
    if (dir.empty()) {
        dir = ".";
    }
    // access() also answers "no" on a read-only file system, even for root.
    return ::access(dir.c_str(), W_OK) == 0;
}

bool has_pending_log(const std::filesystem::path& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(std::filesystem::path(file) += "-wal", ec);
    return !ec && size > 0;
}

// "file:<path>?immutable=1", the path percent-encoded where a URI needs it.
std::string immutable_uri(const std::filesystem::path& file) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const unsigned char c : file.string()) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '_' || c == '.' ||
                           c == '~';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += HEX[c >> 4];
            uri += HEX[c & 0x0f];
        }
    }
    return uri + "?immutable=1";
}

}  // namespace

SQLite::Database open_connection(const std::filesystem::path& path, bool create) {
    const int flags =
        SQLite::OPEN_READWRITE | SQLite::OPEN_SHAREDCACHE | (create ? SQLite::OPEN_CREATE : 0);
    SQLite::Database db(path, flags, BUSY_TIMEOUT_MS);
    db.exec("PRAGMA foreign_keys = OFF");
    return db;
}

SQLite::Database open_reading_connection(const std::filesystem::path& path, bool one_thread) {
    const int flags = SQLite::OPEN_READONLY | (one_thread ? SQLite::OPEN_NOMUTEX : 0);
    {
        SQLite::Database db(path, flags, BUSY_TIMEOUT_MS);
        try {
            // Opening is lazy: the first read is what needs the log files.
            db.execAndGet("SELECT count(*) FROM sqlite_master");
            return db;
        } catch (const SQLite::Exception& e) {
            if (!is_unopenable(e) || directory_is_writable(path) || has_pending_log(path)) {
                throw;
            }
        }
    }
    return SQLite::Database(immutable_uri(path), flags | SQLite::OPEN_URI, BUSY_TIMEOUT_MS);
}

bool checkpoint_log(SQLite::Database& db) noexcept {
    try {
        SQLite::Statement checkpoint(db, "PRAGMA wal_checkpoint(TRUNCATE)");
        if (!checkpoint.executeStep()) {
            return false;
        }
        // (busy, frames in the log, frames copied); -1 when not in WAL mode.
        return checkpoint.getColumn(0).getInt() == 0 &&
               checkpoint.getColumn(1).getInt() == checkpoint.getColumn(2).getInt();
    } catch (...) {
        return false;
    }
}

}  // namespace olb::store
