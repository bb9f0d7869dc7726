#include "run/database_keepalive.h"

#include <SQLiteCpp/SQLiteCpp.h>

namespace olb::run {

DatabaseKeepAlive::DatabaseKeepAlive(const std::filesystem::path& db_path) {
    try {
        db_ = std::make_unique<SQLite::Database>(db_path, SQLite::OPEN_READWRITE);
        // A connection opens the log and its index on its first statement;
        // the statement ends at once and leaves no transaction behind.
        db_->execAndGet("SELECT count(*) FROM sqlite_master");
    } catch (const std::exception&) {
        db_.reset();
    }
}

DatabaseKeepAlive::~DatabaseKeepAlive() = default;

}  // namespace olb::run
