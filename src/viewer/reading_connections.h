#pragma once
// ReadingConnections: the viewer's read-only connections to the results
// database (store::open_reading_connection), kept between requests so a
// request finds the schema read, its statements prepared and the pages it
// read last in memory. What a request reads is still what the file holds at
// that moment: each read transaction asks SQLite afresh, and SQLite drops a
// connection's cached pages when another program has changed the file
// since. Kept only while that holds:
//  - a connection is kept after a request only when no transaction is open
//    and no statement runs (nothing can pin an older snapshot), and not
//    after an error;
//  - when the path no longer names the file the connections were opened on
//    (removed, replaced by another file), every kept connection is closed
//    and a new one opened (which fails when there is no file); one in use
//    at that moment is closed when it comes back;
//  - a connection opened as immutable (a file in a directory nobody may
//    write) is never kept: SQLite would not look for changes.
// At most `max_in_use` connections are in use at once, and as many kept: a
// request that finds them all in use waits for one to come back. This
// bounds the requests reading and writing at once (the rest wait their turn
// instead of sharing the processors, which drew out every answer), while a
// request waiting on the platform holds no connection. Waiting requests are
// served in their order of arrival (a request that arrives while others wait
// queues behind them), so none waits much longer than the rest. A request
// waits at most `max_wait` for its turn, and not past Ctrl+C; one that gives
// up leaves the line. Every `take` that returns must be matched by a
// `give_back`.
//
// `take` throws SQLite::Exception when the file cannot be opened or no
// connection came free within `max_wait`, and util::Interrupted when Ctrl+C
// (or the thread's stop flag) ends the wait.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "os/file.h"

namespace olb::viewer {

// Which file a path named, to see that it was replaced.
using DatabaseFileId = os::FileIdentity;

// One read-only connection with the statements prepared on it, for one
// thread at a time (opened without SQLite's lock around each call).
class ReadingConnection {
  public:
    // Throws SQLite::Exception when the file cannot be opened or read.
    // `file` is the file the path named just before opening.
    ReadingConnection(const std::filesystem::path& db_path, DatabaseFileId file);

    SQLite::Database& db() { return db_; }
    // The statement for `sql`, prepared on first use, reset and its
    // bindings cleared; prepared again when the tables have changed since
    // (SQLite would prepare it again itself, but the statement would keep
    // the column names it had, so a column another program added would
    // read as missing). Throws SQLite::Exception when `sql` does not prepare.
    SQLite::Statement& statement(const std::string& sql);
    // Resets every statement, so none holds a read open.
    void reset_statements() noexcept;
    // True when SQLite may hand out this connection's pages again after a
    // check for changes (not opened as immutable).
    bool watches_changes() const;
    // True when no transaction is open.
    bool in_autocommit() const;
    DatabaseFileId file() const { return file_; }

  private:
    // The schema's version number now (it changes with every change of a
    // table, such as a column added by another program's migration).
    int schema_version();

    struct Prepared {
        std::unique_ptr<SQLite::Statement> statement;
        int schema_version = 0;
    };

    SQLite::Database db_;
    DatabaseFileId file_;
    SQLite::Statement schema_version_;
    std::unordered_map<std::string, Prepared> statements_;
};

// How long a request waits for a connection at most: far longer than any
// read (a locked file is waited for 5 seconds at a time), so only a stuck
// request makes the others give up.
inline constexpr std::chrono::milliseconds MAX_CONNECTION_WAIT{30000};

class ReadingConnections {
  public:
    ReadingConnections(std::filesystem::path db_path, std::size_t max_in_use,
                       std::chrono::milliseconds max_wait = MAX_CONNECTION_WAIT);

    // A connection for one request, taken from the kept ones or opened,
    // once fewer than `max_in_use` are in use.
    std::unique_ptr<ReadingConnection> take();
    // Hands a connection back after a request; `clean` is false when the
    // request failed, and the connection is then closed.
    void give_back(std::unique_ptr<ReadingConnection> connection, bool clean);
    // Requests waiting for a connection now.
    std::size_t waiting() const;

  private:
    struct Waiter {
        std::condition_variable handed_over;
        bool granted = false;
    };

    // Waits in line until `me` is granted a use; with the lock held.
    void wait_turn(std::unique_lock<std::mutex>& lock, Waiter& me);
    // Ends one use, opened or not.
    void release();

    const std::filesystem::path db_path_;
    const std::size_t max_in_use_;
    const std::chrono::milliseconds max_wait_;

    mutable std::mutex mutex_;
    std::size_t in_use_ = 0;
    std::deque<Waiter*> waiting_;  // oldest first
    DatabaseFileId file_;          // the file the kept connections read
    std::vector<std::unique_ptr<ReadingConnection>> kept_;
};

}  // namespace olb::viewer
