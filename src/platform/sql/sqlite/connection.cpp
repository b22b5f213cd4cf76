#include "platform/sql/sqlite/connection.hpp"

#include <climits>
#include <utility>

#include "platform/sql/sqlite/error_text.hpp"
#include "platform/sql/sqlite/result_set.hpp"
#include "platform/sql/sqlite/session_watch.hpp"
#include "platform/sql/sqlite/statements.hpp"

namespace velq::sql::sqlite {

SqliteConnection::SqliteConnection(DbHandle db) : db_(std::move(db)) { watch_session(db_.get(), &session_changed_); }

Status SqliteConnection::execute(std::string_view statement) { return run_statements(db_.get(), statement); }

Result<std::unique_ptr<ResultSet>> SqliteConnection::query(std::string_view statement) {
    if (statement.size() > INT_MAX) return too_long();
    const char* const start = statement.data();
    const char* const end = start + statement.size();
    FirstStatement first = statements_->take(statement);
    // Skip leading empty statements (";" or a lone comment) to reach the first real one.
    const char* rest = start;
    while (!first.stmt && rest < end) {
        Result<Prepared> prepared = prepare_first(db_.get(), rest, end);
        if (!prepared) return std::move(prepared.error());
        first.stmt = std::move(prepared.value().stmt);
        // A NUL byte ends the text for the engine; nothing after it is read.
        const char* tail = prepared.value().tail <= rest ? end : prepared.value().tail;
        first.rest_at = static_cast<std::size_t>(tail - start);
        rest = tail;
    }
    if (!first.stmt) {
        return std::unique_ptr<ResultSet>(std::make_unique<SqliteResultSet>(db_.get(), FirstStatement{}, 0, statement));
    }

    const int rc = sqlite3_step(first.stmt.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return engine_error(rc, db_.get());
    return std::unique_ptr<ResultSet>(
        std::make_unique<SqliteResultSet>(db_.get(), std::move(first), rc, statement, statements_));
}

bool SqliteConnection::reset() { return !session_changed_ && end_session(db_.get()); }

void SqliteConnection::release_memory() { sqlite3_db_release_memory(db_.get()); }

}  // namespace velq::sql::sqlite
