#include "platform/sql/sqlite/statement_locks.hpp"

#include <algorithm>

#include "platform/sql/sqlite/journal_mode.hpp"

namespace velq::sql::sqlite {

void StatementLocks::before_prepare() {
    watch_.pragma = false;
    if (rollback_rules()) hold_.raise(Level::shared);
}

void StatementLocks::before_step(sqlite3_stmt* stmt, bool pragma) {
    Level wanted = Level::shared;
    if (pragma || watch_.keeps_locks) {
        wanted = Level::exclusive;
    } else if (!sqlite3_stmt_readonly(stmt) && !sqlite3_stmt_isexplain(stmt)) {
        wanted = rollback_rules() ? Level::exclusive : Level::writer;
    }
    if (!sqlite3_get_autocommit(db_)) wanted = std::max(wanted, transaction_level());
    hold_.raise(wanted);
    pragma_ran_ = pragma_ran_ || pragma;
}

void StatementLocks::after_statement() {
    if (pragma_ran_) {
        // It may have changed the journal mode; everyone of ours is kept out still.
        pragma_ran_ = false;
        if (Result<bool> wal = main_is_wal(db_)) hold_.locks().set_wal(wal.value());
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
