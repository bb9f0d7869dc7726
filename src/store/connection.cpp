#include "store/connection.h"

namespace olb::store {

SQLite::Database open_connection(const std::filesystem::path& path, bool create) {
    const int flags =
        SQLite::OPEN_READWRITE | SQLite::OPEN_SHAREDCACHE | (create ? SQLite::OPEN_CREATE : 0);
    SQLite::Database db(path, flags, BUSY_TIMEOUT_MS);
    db.exec("PRAGMA foreign_keys = OFF");
    return db;
}

}  // namespace olb::store
