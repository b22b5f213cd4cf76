#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/sql/driver.hpp"
#include "platform/sql/sqlite/busy_wait.hpp"
#include "platform/sql/sqlite/file_locks.hpp"
#include "platform/sql/sqlite/handles.hpp"
#include "platform/sql/sqlite/quick_try.hpp"
#include "platform/sql/sqlite/session_watch.hpp"
#include "platform/sql/sqlite/shared_shape.hpp"
#include "platform/sql/sqlite/statement_cache.hpp"
#include "platform/sql/sqlite/statement_locks.hpp"

namespace velq::sql::sqlite {

// What a new connection's configured pragmas left, read once it is open.
struct OpenSettings {
    int busy_timeout_ms = 0;
    int synchronous = 2;  // PRAGMA synchronous: 0 OFF, 1 NORMAL, 2 FULL, 3 EXTRA
};

class SqliteConnection : public Connection {
public:
    // db has run its configured pragmas; what statements change from here on is
    // watched. `locks` are those of every connection to the same file; `seen` is
    // their count of changes when db last read the file alone (lock_hold.hpp).
    SqliteConnection(DbHandle db, std::shared_ptr<FileLocks> locks, std::uint64_t seen, const OpenSettings& settings);
    ~SqliteConnection() override { close(); }
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // Runs every statement of the text in turn, stopping at the first failure.
    Status execute(std::string_view statement) override;
    // Reads the first statement of the text; the rest runs once its rows are read.
    Result<std::unique_ptr<ResultSet>> query(std::string_view statement) override;
    // One statement, its placeholders (?, ?NNN, :name ...) bound to `params` by index.
    MaybeError execute_bound(std::string_view statement, const Params& params) override;
    Result<std::unique_ptr<ResultSet>> query_bound(std::string_view statement, const Params& params) override;
    // Interrupts the statements run from now on at the deadline (a progress
    // handler); reset() removes it.
    MaybeError limit_time(std::chrono::milliseconds limit) override;
    // No wait for others' locks meanwhile, and the clock watched (quick_try.hpp).
    void begin_quick_try(std::chrono::steady_clock::time_point until) override;
    void end_quick_try() override;
    // Rolls back a transaction left open and lets go of the locks. After a
    // statement changed the connection's own state (session_watch.hpp), or when
    // the rollback fails, closes the handle instead and returns false: the pool
    // then drops what is left.
    bool reset() override;
    // A local file has no server that could have gone away.
    bool usable() override { return db_ != nullptr; }
    // The page cache: each connection fills its own, up to 2 MB.
    void release_memory() override;
    bool in_transaction() const override { return db_ != nullptr && sqlite3_get_autocommit(db_.get()) == 0; }

private:
    static constexpr std::chrono::steady_clock::time_point no_deadline = std::chrono::steady_clock::time_point::max();

    // The progress handler: interrupts a statement past its time limit or its quick try.
    static int should_stop(void* self);
    // The busy handler (busy_wait.hpp), which never waits in a quick try.
    static int on_busy(void* self, int count);
    // Installs the progress handler while a time limit or a quick try needs it.
    void watch_clock();
    void close();

    // Begins the text's first statement, with `params`, or as `shape` when given.
    Result<std::unique_ptr<ResultSet>> first_statement(std::string_view statement, const Params* params,
                                                       const SharedShape* shape = nullptr);
    // Steps a statement begun by first_statement to its end, dropping its rows.
    MaybeError run_to_end(Result<std::unique_ptr<ResultSet>> result);
    // The text's first statement, from the cache or prepared now (none for a text of none).
    Result<FirstStatement> first_prepared(std::string_view statement);
    // Binds `params` to `first` and steps it to its first row.
    Result<std::unique_ptr<ResultSet>> run_first(StatementEnd ending, FirstStatement first,
                                                 std::string_view statement, const Params* params);

    std::chrono::steady_clock::time_point deadline_ = no_deadline;
    SessionWatch watch_;
    QuickTry quick_;
    // Declared before the handle: a connection closed in a transaction keeps its
    // locks until the handle has closed (and so rolled back).
    StatementLocks locks_;
    DbHandle db_;
    // Declared after the handle: its statements are finalized before the close.
    std::shared_ptr<StatementCache> statements_ = std::make_shared<StatementCache>();
    BusyWait busy_;
};

}  // namespace velq::sql::sqlite
