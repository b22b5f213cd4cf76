#include "platform/sql/sqlite/statement_locks.hpp"

#include <algorithm>

#include "platform/sql/sqlite/journal_mode.hpp"
#include "platform/text/trim.hpp"

namespace velq::sql::sqlite {

bool statements_in(std::string_view rest) { return !text::trim_front(rest, " \t\r\n\f;").empty(); }

bool StatementLocks::before_prepare() {
    watch_.pragma = false;
    if (!hold(Level::shared)) return false;
    read_if_alone();
    return true;
}

bool StatementLocks::before_step(sqlite3_stmt* stmt, bool pragma, std::string_view rest) {
    Level wanted = Level::shared;
    if (pragma || watch_.keeps_locks) {
        wanted = Level::exclusive;
    } else if (!sqlite3_stmt_readonly(stmt) && !sqlite3_stmt_isexplain(stmt)) {
        wanted = rollback_rules() ? Level::exclusive : Level::writer;
    }
    if (!sqlite3_get_autocommit(db_)) wanted = std::max(wanted, transaction_level());
    if (quick_.active() && !may_run_quickly(pragma, wanted, rest)) return false;
    if (!hold(wanted)) return false;
    read_if_alone();
    pragma_ran_ = pragma_ran_ || pragma;
    return true;
}

bool StatementLocks::hold(Level wanted) {
    if (quick_.active()) return hold_.raise_quickly(wanted, quick_.locks_until());
    hold_.raise(wanted);
    return true;
}

bool StatementLocks::may_run_quickly(bool pragma, Level wanted, std::string_view rest) {
    if (pragma || watch_.keeps_locks || statements_in(rest)) return false;
    const SessionWatch& before = quick_.watch_at_start();
    if (watch_.changed != before.changed || watch_.attached != before.attached) return false;
    return wanted < Level::writer || !quick_.commits_wait_for_disk();
}

MaybeError StatementLocks::undo_open_transaction() {
    if (!quick_.active() || sqlite3_get_autocommit(db_)) return std::nullopt;
    // Holding the transaction's locks until it ends would mean waiting for them.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return not_now();
}

void StatementLocks::read_if_alone() {
    if (!hold_.alone()) return;
    // Reading the schema opens the file's WAL index; a statement from the cache
    // might not read the file at all.
    if (sqlite3_exec(db_, "SELECT 1 FROM sqlite_schema LIMIT 1", nullptr, nullptr, nullptr) == SQLITE_OK) {
        hold_.done_alone();
    }
}

void StatementLocks::after_statement() {
    if (pragma_ran_) {
        // It may have changed the journal mode; everyone of ours is kept out still.
        pragma_ran_ = false;
        Result<bool> wal = main_is_wal(db_);
        if (wal && wal.value() != hold_.locks().wal()) {
            hold_.locks().set_wal(wal.value());
            hold_.locks().count_change();
            hold_.done_alone();  // this connection has the file open in its new mode
        }
    }
    if (watch_.keeps_locks) return;
    if (sqlite3_get_autocommit(db_)) {
        hold_.release();
    } else {
        // The statement opened a transaction (BEGIN, SAVEPOINT): the locks it needs
        // are taken now, before it holds any of SQLite's.
        hold_.raise(transaction_level());
    }
}

}  // namespace velq::sql::sqlite
