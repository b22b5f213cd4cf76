#include "platform/sql/sqlite/connection.hpp"

#include <climits>
#include <optional>
#include <utility>

#include "platform/sql/sqlite/error_text.hpp"
#include "platform/sql/sqlite/result_set.hpp"
#include "platform/sql/sqlite/statements.hpp"

namespace velq::sql::sqlite {

SqliteConnection::SqliteConnection(DbHandle db, std::shared_ptr<FileLocks> locks, std::uint64_t seen,
                                   const OpenSettings& settings)
    : locks_(db.get(), std::move(locks), watch_, quick_, seen), db_(std::move(db)),
      busy_(std::chrono::milliseconds(settings.busy_timeout_ms)) {
    quick_.set_synchronous(settings.synchronous);
    sqlite3_busy_handler(db_.get(), &SqliteConnection::on_busy, this);
    watch_session(db_.get(), &watch_);
}

int SqliteConnection::on_busy(void* self, int count) {
    auto& connection = *static_cast<SqliteConnection*>(self);
    // A quick try never waits for another process: the statement goes where waiting is allowed.
    if (connection.quick_.active()) return 0;
    return connection.busy_.pause(count) ? 1 : 0;
}

Status SqliteConnection::execute(std::string_view statement) {
    // A command that shares its statement with others runs through the kept statements.
    if (std::optional<SharedShape> shape = shared_shape(statement)) {
        return run_to_end(first_statement(statement, nullptr, &*shape));
    }
    return run_statements(locks_, statement);
}

Result<std::unique_ptr<ResultSet>> SqliteConnection::query(std::string_view statement) {
    // A text kept as it came ("SELECT 1", a fixed range) needs no shape.
    const std::optional<SharedShape> shape = statements_->holds(statement) ? std::nullopt : shared_shape(statement);
    return first_statement(statement, nullptr, shape ? &*shape : nullptr);
}

Result<std::unique_ptr<ResultSet>> SqliteConnection::query_bound(std::string_view statement, const Params& params) {
    return first_statement(statement, &params);
}

MaybeError SqliteConnection::execute_bound(std::string_view statement, const Params& params) {
    return run_to_end(first_statement(statement, &params));
}

MaybeError SqliteConnection::run_to_end(Result<std::unique_ptr<ResultSet>> result) {
    if (!result) return std::move(result.error());
    while (result.value()->advance()) {
    }
    return result.value()->error();
}

Result<std::unique_ptr<ResultSet>> SqliteConnection::first_statement(std::string_view statement,
                                                                     const Params* params, const SharedShape* shape) {
    if (statement.size() > INT_MAX) return too_long();
    // Declared before the statement: its locks go after it is finalized, or with the result set.
    StatementEnd ending(locks_);
    if (shape != nullptr) {
        // A text the engine does not take with placeholders there runs as it came.
        if (Result<FirstStatement> shaped = first_prepared(shape->text)) {
            return run_first(std::move(ending), std::move(shaped.value()), shape->text, &shape->values);
        }
    }
    Result<FirstStatement> first = first_prepared(statement);
    if (!first) return std::move(first.error());
    return run_first(std::move(ending), std::move(first.value()), statement, params);
}

Result<FirstStatement> SqliteConnection::first_prepared(std::string_view statement) {
    const char* const start = statement.data();
    const char* const end = start + statement.size();
    FirstStatement first = statements_->take(statement);
    // Skip leading empty statements (";" or a lone comment) to reach the first real one.
    const char* rest = start;
    while (!first.stmt && rest < end) {
        Result<Prepared> prepared = prepare_first(locks_, rest, end);
        if (!prepared) return std::move(prepared.error());
        first.stmt = std::move(prepared.value().stmt);
        first.pragma = prepared.value().pragma;
        // A NUL byte ends the text for the engine; nothing after it is read.
        const char* tail = prepared.value().tail <= rest ? end : prepared.value().tail;
        first.rest_at = static_cast<std::size_t>(tail - start);
        rest = tail;
    }
    return first;
}

Result<std::unique_ptr<ResultSet>> SqliteConnection::run_first(StatementEnd ending, FirstStatement first,
                                                               std::string_view statement, const Params* params) {
    if (params) {
        const char* const end = statement.data() + statement.size();
        if (MaybeError refused = only_statement(locks_, statement.data() + first.rest_at, end)) {
            return std::move(*refused);
        }
        if (MaybeError failed = bind_params(first.stmt.get(), *params)) return std::move(*failed);
    }
    if (!first.stmt) {
        return std::unique_ptr<ResultSet>(
            std::make_unique<SqliteResultSet>(std::move(ending), FirstStatement{}, 0, statement));
    }

    if (!locks_.before_step(first.stmt.get(), first.pragma, statement.substr(first.rest_at))) return not_now();
    const int rc = sqlite3_step(first.stmt.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return locks_.error_of(rc);
    if (MaybeError undone = locks_.undo_open_transaction()) return std::move(*undone);
    return std::unique_ptr<ResultSet>(
        std::make_unique<SqliteResultSet>(std::move(ending), std::move(first), rc, statement, statements_));
}

// How many virtual machine instructions run between two looks at the clock.
constexpr int kInstructionsPerCheck = 1000;

namespace {

// Whether a statement of the connection is still running: the engine asks the
// progress handler once more as a step returns, after a statement has ended and
// committed, and stopping it then would report as interrupted a statement whose
// changes were kept (and whose caller may run it again).
bool statement_running(sqlite3* db) {
    for (sqlite3_stmt* stmt = sqlite3_next_stmt(db, nullptr); stmt != nullptr; stmt = sqlite3_next_stmt(db, stmt)) {
        if (sqlite3_stmt_busy(stmt)) return true;
    }
    return false;
}

}  // namespace

int SqliteConnection::should_stop(void* self) {
    auto& connection = *static_cast<SqliteConnection*>(self);
    const auto now = std::chrono::steady_clock::now();
    // The statement's own time limit, then the quick try's.
    if (now < connection.deadline_ && !connection.quick_.past(now)) return 0;
    return statement_running(connection.db_.get()) ? 1 : 0;
}

void SqliteConnection::watch_clock() {
    if (!db_) return;
    if (deadline_ != no_deadline || quick_.active()) {
        sqlite3_progress_handler(db_.get(), kInstructionsPerCheck, &SqliteConnection::should_stop, this);
    } else {
        sqlite3_progress_handler(db_.get(), 0, nullptr, nullptr);
    }
}

MaybeError SqliteConnection::limit_time(std::chrono::milliseconds limit) {
    deadline_ = std::chrono::steady_clock::now() + limit;
    watch_clock();
    return std::nullopt;
}

void SqliteConnection::begin_quick_try(std::chrono::steady_clock::time_point until) {
    if (!db_) return;
    quick_.start(until, watch_);
    watch_clock();
}

void SqliteConnection::end_quick_try() {
    if (!quick_.active()) return;
    quick_.stop();
    locks_.end_quick();
    // Statements that would change the session are prepared in a try, never run,
    // so what their preparing noted does not hold.
    watch_ = quick_.watch_at_start();
    watch_clock();
}

bool SqliteConnection::reset() {
    end_quick_try();
    deadline_ = no_deadline;
    watch_clock();
    if (!watch_.changed && end_session(db_.get())) {
        locks_.release();
        return true;
    }
    close();
    return false;
}

void SqliteConnection::close() {
    if (!db_) return;
    const auto close_handle = [this] {
        statements_.reset();
        db_.reset();
    };
    // What it holds covers a transaction that closing rolls back; the others go
    // on meanwhile (FileLocks::close_beside_others).
    if (!locks_.file().close_beside_others(close_handle)) {
        // The last connection of ours to a WAL file checkpoints it and deletes the
        // log on closing: none of ours uses the file meanwhile.
        locks_.hold_all();
        locks_.file().close_last(close_handle);
    }
    locks_.release();
}

void SqliteConnection::release_memory() {
    if (db_) sqlite3_db_release_memory(db_.get());
}

}  // namespace velq::sql::sqlite
