#include "store/database_keepalive.h"

#include "store/connection.h"

namespace olb::store {

DatabaseKeepAlive::DatabaseKeepAlive(const std::filesystem::path& db_path) {
    try {
        db_ = std::make_unique<SQLite::Database>(open_connection(db_path));
        // Reads the schema and opens the log and its index now; the statement
        // ends at once and leaves no transaction behind.
        db_->execAndGet("SELECT count(*) FROM sqlite_master");
    } catch (const std::exception&) {
        db_.reset();
    }
}

DatabaseKeepAlive::~DatabaseKeepAlive() {
    if (db_) {
        checkpoint_log(*db_);
    }
}

}  // namespace olb::store
