#include "viewer/reading_connections.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include "store/connection.h"

namespace olb::viewer {

ReadingConnection::ReadingConnection(const std::filesystem::path& db_path, DatabaseFileId file)
    : db_(store::open_reading_connection(db_path, true)), file_(file) {}

SQLite::Statement& ReadingConnection::statement(const std::string& sql) {
    auto it = statements_.find(sql);
    if (it == statements_.end()) {
        it = statements_.emplace(sql, std::make_unique<SQLite::Statement>(db_, sql)).first;
    } else {
        it->second->tryReset();
        it->second->clearBindings();
    }
    return *it->second;
}

void ReadingConnection::reset_statements() noexcept {
    for (auto& [sql, statement] : statements_) {
        statement->tryReset();
    }
}

bool ReadingConnection::watches_changes() const {
    const char* file = sqlite3_db_filename(db_.getHandle(), "main");
    return file != nullptr && sqlite3_uri_boolean(file, "immutable", 0) == 0;
}

bool ReadingConnection::in_autocommit() const {
    return sqlite3_get_autocommit(db_.getHandle()) != 0;
}

ReadingConnections::ReadingConnections(std::filesystem::path db_path, std::size_t max_kept)
    : db_path_(std::move(db_path)), max_kept_(max_kept) {}

std::unique_ptr<ReadingConnection> ReadingConnections::take() {
    struct stat info {};
    const bool exists = ::stat(db_path_.c_str(), &info) == 0;
    const DatabaseFileId now = exists ? DatabaseFileId{info.st_dev, info.st_ino} : DatabaseFileId{};
    std::vector<std::unique_ptr<ReadingConnection>> stale;
    {
        const std::lock_guard lock(mutex_);
        if (!exists || now != file_) {
            // Another file, or none: what is kept reads the old one.
            stale.swap(kept_);
            file_ = now;
        } else if (!kept_.empty()) {
            auto connection = std::move(kept_.back());
            kept_.pop_back();
            return connection;
        }
    }
    // Closed outside the lock (`stale` goes here), opened outside it too.
    return std::make_unique<ReadingConnection>(db_path_, now);
}

void ReadingConnections::give_back(std::unique_ptr<ReadingConnection> connection, bool clean) {
    if (!connection) {
        return;
    }
    connection->reset_statements();
    if (!clean || !connection->in_autocommit() || !connection->watches_changes()) {
        return;
    }
    const std::lock_guard lock(mutex_);
    if (connection->file() == file_ && kept_.size() < max_kept_) {
        kept_.push_back(std::move(connection));
    }
}

}  // namespace olb::viewer
