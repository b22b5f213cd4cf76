#include "platform/sql/sqlite/connection.hpp"

#include <climits>

#include "platform/sql/sqlite/error_text.hpp"
#include "platform/sql/sqlite/result_set.hpp"

namespace velq::sql::sqlite {

namespace {

struct Prepared {
    StmtHandle stmt;   // empty when the text held only blanks or comments
    const char* tail;  // where the next statement starts
};

// Prepares the first statement of [text, end).
Result<Prepared> prepare(sqlite3* db, const char* text, const char* end) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(db, text, static_cast<int>(end - text), &raw, &tail);
    StmtHandle stmt(raw);
    if (rc != SQLITE_OK) return engine_error(rc, db);
    return Prepared{std::move(stmt), tail != nullptr ? tail : end};
}

Status too_long() {
    return Error{std::string(sqlite3_errstr(SQLITE_TOOBIG)) + " (" + std::to_string(SQLITE_TOOBIG) + ")"};
}

}  // namespace

Status SqliteConnection::execute(std::string_view statement) {
    if (statement.size() > INT_MAX) return too_long();
    const char* rest = statement.data();
    const char* const end = rest + statement.size();
    while (rest < end) {
        Result<Prepared> prepared = prepare(db_.get(), rest, end);
        if (!prepared) return std::move(prepared.error());
        StmtHandle stmt = std::move(prepared.value().stmt);
        // A NUL byte ends the text for the engine; nothing after it is read.
        if (prepared.value().tail <= rest) break;
        rest = prepared.value().tail;
        if (!stmt) continue;

        for (;;) {
            const int rc = sqlite3_step(stmt.get());
            if (rc == SQLITE_ROW) continue;
            if (rc == SQLITE_DONE) break;
            return engine_error(rc, db_.get());
        }
    }
    return {};
}

Result<std::unique_ptr<ResultSet>> SqliteConnection::query(std::string_view statement) {
    if (statement.size() > INT_MAX) return std::move(*too_long());
    const char* rest = statement.data();
    const char* const end = rest + statement.size();
    StmtHandle stmt = statements_->take(statement);
    // Skip leading empty statements (";" or a lone comment) to reach the first real one.
    while (!stmt && rest < end) {
        Result<Prepared> prepared = prepare(db_.get(), rest, end);
        if (!prepared) return std::move(prepared.error());
        stmt = std::move(prepared.value().stmt);
        if (prepared.value().tail <= rest) break;
        rest = prepared.value().tail;
    }
    if (!stmt) {
        return std::unique_ptr<ResultSet>(std::make_unique<SqliteResultSet>(db_.get(), nullptr, false));
    }

    const int rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return engine_error(rc, db_.get());
    std::weak_ptr<StatementCache> cache;
    std::string text;
    if (statement.size() <= StatementCache::max_text_size) {
        cache = statements_;
        text.assign(statement);
    }
    return std::unique_ptr<ResultSet>(std::make_unique<SqliteResultSet>(db_.get(), std::move(stmt), rc == SQLITE_ROW,
                                                                        std::move(cache), std::move(text)));
}

void SqliteConnection::release_memory() { sqlite3_db_release_memory(db_.get()); }

}  // namespace velq::sql::sqlite
