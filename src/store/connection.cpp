/*
 * Opens SQLite databases for writing or reading and turns failures caused by the file itself into
 * an UnusableDatabaseError that tells the user what to do. Both open functions check the kind of
 * file first. The reading one also runs a query at once, and falls back to an immutable open when
 * the directory cannot be written and no log is pending. checkpoint_log works on a connection that
 * is already open and reports success instead of throwing.
 */
#include "store/connection.h"

#include <sqlite3.h>

#include <string>
#include <system_error>

#include "os/file.h"
#include "util/files.h"

namespace olb::store {
namespace {

constexpr const char* WHAT_TO_DO =
    " Move it aside, or run `olb-runner reset-db` to start a new one.";

bool is_unopenable(const SQLite::Exception& e) {
    // The low byte is the primary result code; extended codes carry detail above it and would not
    // match otherwise.
    const int code = e.getErrorCode() & 0xff;
    return code == SQLITE_CANTOPEN || code == SQLITE_READONLY;
}

bool directory_is_writable(const std::filesystem::path& file) {
    std::filesystem::path dir = file.parent_path();
    // A bare file name has no parent path, yet it lies in the current directory.
    if (dir.empty()) {
        dir = ".";
    }
    return os::is_writable_directory(dir);
}

bool has_pending_log(const std::filesystem::path& file) {
    std::error_code ec;
    // The += appends to the name without a separator: "results.db" becomes "results.db-wal". A
    // missing log sets `ec` and counts as not pending, as does an empty one.
    const auto size = std::filesystem::file_size(std::filesystem::path(file) += "-wal", ec);
    return !ec && size > 0;
}

// "file:<path>?immutable=1", the path percent-encoded where a URI needs it.
std::string immutable_uri(const std::filesystem::path& file) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string uri = "file:";
    // The unsigned type keeps c >> 4 within 0 to 15 for non-ASCII bytes. A "?" becomes "%3F"; left
    // plain, it would end the path and start the parameters.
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

void check_database_file(const std::filesystem::path& path) {
    const std::optional<std::string> kind = util::file_kind(path);
    if (kind && *kind != "a regular file") {
        throw UnusableDatabaseError("Cannot use " + path.string() + ": it is " + *kind +
                                    ", not a regular file." + WHAT_TO_DO);
    }
}

std::optional<UnusableDatabaseError> unusable_database(const std::filesystem::path& path,
                                                       const SQLite::Exception& error) {
    const int code = error.getErrorCode() & 0xff;
    if (code != SQLITE_NOTADB && code != SQLITE_CORRUPT) {
        return std::nullopt;
    }
    return UnusableDatabaseError("Cannot use " + path.string() +
                                 ": it is damaged or not a results database (" + error.what() +
                                 ")." + WHAT_TO_DO);
}

SQLite::Database open_connection(const std::filesystem::path& path, bool create) {
    check_database_file(path);
    const int flags =
        SQLite::OPEN_READWRITE | SQLite::OPEN_SHAREDCACHE | (create ? SQLite::OPEN_CREATE : 0);
    SQLite::Database db(path, flags, BUSY_TIMEOUT_MS);
    // SQLite keeps this setting per connection, not in the file, so it has to be given at each
    // open.
    db.exec("PRAGMA foreign_keys = OFF");
    return db;
}

SQLite::Database open_reading_connection(const std::filesystem::path& path, bool one_thread) {
    check_database_file(path);
    // With OPEN_NOMUTEX SQLite does not lock the connection itself, so threads must not use it at
    // the same time.
    const int flags = SQLite::OPEN_READONLY | (one_thread ? SQLite::OPEN_NOMUTEX : 0);
    {
        SQLite::Database db(path, flags, BUSY_TIMEOUT_MS);
        try {
            // Opening is lazy: the first read is what needs the log files.
            db.execAndGet("SELECT count(*) FROM sqlite_master");
            return db;
        } catch (const SQLite::Exception& e) {
            if (auto unusable = unusable_database(path, e)) {
                throw *unusable;
            }
            // An immutable open ignores the log and takes no locks. It would miss rows still in a
            // pending log, and it is only tried where the directory does not let this process
            // write; other errors go to the caller unchanged.
            if (!is_unopenable(e) || directory_is_writable(path) || has_pending_log(path)) {
                throw;
            }
        }
    }
    SQLite::Database db(immutable_uri(path), flags | SQLite::OPEN_URI, BUSY_TIMEOUT_MS);
    try {
        // Opening is lazy here too, so damage has to be provoked now for the caller to get the
        // clear error.
        db.execAndGet("SELECT count(*) FROM sqlite_master");
    } catch (const SQLite::Exception& e) {
        if (auto unusable = unusable_database(path, e)) {
            throw *unusable;
        }
        throw;
    }
    return db;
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
