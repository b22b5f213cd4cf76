#pragma once
// The locks each statement of one connection takes (file_locks.hpp), so that it
// never waits in SQLite's busy handler for another connection of ours:
//
// - a statement that only reads takes the gate, shared;
// - one that writes takes the writer turn, and in a rollback-journal mode the
//   gate exclusively too, since there the writer's commit and our readers would
//   wait for each other; in WAL mode readers never wait for it;
// - a pragma takes both exclusively (journal_mode, locking_mode and
//   wal_checkpoint act on the file's locking, optimize may write), and the
//   file's journal mode is read again after it;
// - preparing may read the schema, a read like any other, so it runs under the
//   shared gate;
// - after the last of ours closed or the journal mode changed, each connection's next
//   statement runs alone, after a read of the schema (FileLocks::changes).
//
// Locks are let go of when the statement is reset or finalized and the connection
// is outside a transaction. A transaction holds the writer turn (the gate too, in
// a rollback-journal mode) from the statement that opened it until it ends or the
// connection is given back: a reader that later wants to write could otherwise
// wait for a writer that waits for it. A connection that attached another file
// follows the rollback-journal rules, whatever the main file's mode. After
// locking_mode was set SQLite may keep the file locked between statements, so
// the connection then holds everything until it closes.
//
// In a quick try (quick_try.hpp) the locks are waited for only while other quick
// tries hold them, up to a deadline, and a statement that would wait longer is
// not run; nor is a pragma, a statement that changes the
// session (session_watch.hpp), a write whose commit waits for the disk, or one
// that leaves a transaction open (undone at once).

#include <sqlite3.h>

#include <memory>
#include <string_view>
#include <utility>

#include "platform/sql/error.hpp"
#include "platform/sql/sqlite/lock_hold.hpp"
#include "platform/sql/sqlite/quick_try.hpp"
#include "platform/sql/sqlite/session_watch.hpp"

namespace velq::sql::sqlite {

// Whether `rest`, the text after a statement, holds more than blanks and
// semicolons: another statement, or a comment, which counts as one.
bool statements_in(std::string_view rest);

class StatementLocks {
public:
    StatementLocks(sqlite3* db, std::shared_ptr<FileLocks> locks, SessionWatch& watch, const QuickTry& quick,
                   std::uint64_t seen)
        : db_(db), hold_(std::move(locks), seen), watch_(watch), quick_(quick) {}

    sqlite3* db() const { return db_; }
    bool quick() const { return quick_.active(); }

    // Before preparing a statement. False in a quick try that would wait.
    bool before_prepare();
    // Whether the statement prepared last is a pragma.
    bool prepared_pragma() const { return watch_.pragma; }
    // Before stepping a prepared statement, `rest` the text after it; waits for
    // what it needs. False in a quick try that does not run the statement (one
    // that is not alone in its text among them: `rest` holds more than blanks
    // and semicolons, comments counting as more).
    bool before_step(sqlite3_stmt* stmt, bool pragma, std::string_view rest);
    // After a step: in a quick try, a transaction the statement left open is
    // rolled back, and that is its failure.
    MaybeError undo_open_transaction();
    // The failure of a prepare or step that returned `code`.
    Error error_of(int code) const { return quick_.error_of(code, db_); }
    // Once the statement is reset or finalized (again is harmless).
    void after_statement();
    // Keeps every other connection of ours out, e.g. while the last handle closes.
    void hold_all() { hold_.raise(Level::exclusive); }
    FileLocks& file() const { return hold_.locks(); }
    // Once the connection is outside a transaction or closed.
    void release() { hold_.release(); }
    // Once the quick try ended, with a statement still open or not.
    void end_quick() { hold_.end_quick(); }

private:
    bool hold(Level wanted);
    bool may_run_quickly(bool pragma, Level wanted, std::string_view rest);
    void read_if_alone();
    bool rollback_rules() const { return !hold_.locks().wal() || watch_.attached; }
    Level transaction_level() const { return rollback_rules() ? Level::exclusive : Level::writer; }

    sqlite3* db_;
    LockHold hold_;
    SessionWatch& watch_;
    const QuickTry& quick_;
    bool pragma_ran_ = false;
};

// Calls after_statement() as it goes. Declared before the statement handle it
// guards, so that it goes after the handle is finalized.
class StatementEnd {
public:
    StatementEnd() = default;
    explicit StatementEnd(StatementLocks& locks) : locks_(&locks) {}
    StatementEnd(StatementEnd&& other) noexcept : locks_(std::exchange(other.locks_, nullptr)) {}
    StatementEnd& operator=(StatementEnd&&) = delete;
    ~StatementEnd() {
        if (locks_ != nullptr) locks_->after_statement();
    }

    StatementLocks* locks() const { return locks_; }

private:
    StatementLocks* locks_ = nullptr;
};

}  // namespace velq::sql::sqlite
