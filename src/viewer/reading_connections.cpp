#include "viewer/reading_connections.h"

#include <sqlite3.h>

#include <algorithm>

#include <SQLiteCpp/Exception.h>

#include "store/connection.h"
#include "util/polled_wait.h"

namespace olb::viewer {

ReadingConnection::ReadingConnection(const std::filesystem::path& db_path, DatabaseFileId file)
    : db_(store::open_reading_connection(db_path, true)),
      file_(file),
      schema_version_(db_, "PRAGMA schema_version") {}

int ReadingConnection::schema_version() {
    schema_version_.tryReset();
    schema_version_.executeStep();
    const int version = schema_version_.getColumn(0).getInt();
    schema_version_.tryReset();
    return version;
}

SQLite::Statement& ReadingConnection::statement(const std::string& sql) {
    const int version = schema_version();
    auto it = statements_.find(sql);
    if (it == statements_.end() || it->second.schema_version != version) {
        // A statement asked for again is no longer in use: it may be replaced.
        Prepared& prepared = statements_[sql];
        prepared.statement = std::make_unique<SQLite::Statement>(db_, sql);
        prepared.schema_version = version;
        return *prepared.statement;
    }
    it->second.statement->tryReset();
    it->second.statement->clearBindings();
    return *it->second.statement;
}

void ReadingConnection::reset_statements() noexcept {
    schema_version_.tryReset();
    for (auto& [sql, prepared] : statements_) {
        prepared.statement->tryReset();
    }
}

bool ReadingConnection::watches_changes() const {
    const char* file = sqlite3_db_filename(db_.getHandle(), "main");
    return file != nullptr && sqlite3_uri_boolean(file, "immutable", 0) == 0;
}

bool ReadingConnection::in_autocommit() const {
    return sqlite3_get_autocommit(db_.getHandle()) != 0;
}

ReadingConnections::ReadingConnections(std::filesystem::path db_path, std::size_t max_in_use,
                                       std::chrono::milliseconds max_wait)
    : db_path_(std::move(db_path)),
      max_in_use_(max_in_use > 0 ? max_in_use : 1),
      max_wait_(max_wait) {
    kept_.reserve(max_in_use_);  // handing back never allocates
}

std::unique_ptr<ReadingConnection> ReadingConnections::take() {
    std::vector<std::unique_ptr<ReadingConnection>> stale;
    DatabaseFileId now;
    {
        std::unique_lock lock(mutex_);
        if (in_use_ < max_in_use_ && waiting_.empty()) {
            ++in_use_;
        } else {
            // Served in order of arrival: a use that ends hands its place to
            // the longest waiting request, so none is passed over.
            Waiter me;
            wait_turn(lock, me);
        }
        const std::optional<os::FileIdentity> identity = os::file_identity(db_path_);
        const bool exists = identity.has_value();
        now = identity.value_or(DatabaseFileId{});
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
    // Closed and opened outside the lock.
    stale.clear();
    try {
        return std::make_unique<ReadingConnection>(db_path_, now);
    } catch (...) {
        release();
        throw;
    }
}

void ReadingConnections::wait_turn(std::unique_lock<std::mutex>& lock, Waiter& me) {
    // Leaves the line on every way out that was not granted a use (time-out,
    // Ctrl+C), so a use handed on later never goes to a waiter that is gone.
    struct InLine {
        std::deque<Waiter*>& line;
        Waiter& me;
        InLine(std::deque<Waiter*>& waiting, Waiter& waiter) : line(waiting), me(waiter) {
            line.push_back(&me);
        }
        ~InLine() {
            if (!me.granted) {
                line.erase(std::find(line.begin(), line.end(), &me));
            }
        }
        InLine(const InLine&) = delete;
        InLine& operator=(const InLine&) = delete;
    } in_line(waiting_, me);
    const auto deadline = std::chrono::steady_clock::now() + max_wait_;
    const bool granted = util::polled_wait(
        me.handed_over, lock, [&me] { return me.granted; },
        [deadline] { return std::chrono::steady_clock::now() >= deadline; });
    if (!granted) {
        throw SQLite::Exception("No database connection came free in time", SQLITE_BUSY);
    }
}

void ReadingConnections::give_back(std::unique_ptr<ReadingConnection> connection, bool clean) {
    if (connection) {
        connection->reset_statements();
        if (clean && connection->in_autocommit() && connection->watches_changes()) {
            const std::lock_guard lock(mutex_);
            if (connection->file() == file_ && kept_.size() < max_in_use_) {
                kept_.push_back(std::move(connection));
            }
        }
    }
    connection.reset();  // closed before the next request may open one
    release();
}

std::size_t ReadingConnections::waiting() const {
    const std::lock_guard lock(mutex_);
    return waiting_.size();
}

void ReadingConnections::release() {
    const std::lock_guard lock(mutex_);
    if (waiting_.empty()) {
        --in_use_;
        return;
    }
    Waiter* next = waiting_.front();
    waiting_.pop_front();
    next->granted = true;
    // Under the lock: the waiter (on its own stack) cannot leave before.
    next->handed_over.notify_one();
}

}  // namespace olb::viewer
