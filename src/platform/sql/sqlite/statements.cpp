/*
 * Takes SQL text through the engine on one connection, asking StatementLocks before each prepare
 * and each run. run_statements walks a text by the tail pointer prepare_first returns, finishing
 * one statement before preparing the next, so a later one can use a table an earlier one created.
 * only_statement and bind_params serve texts with params: the first prepares the remainder without
 * stepping it, the second fills the placeholders before the statement is stepped.
 */
#include "platform/sql/sqlite/statements.hpp"

#include <climits>
#include <cstdint>
#include <string>
#include <variant>

#include "platform/sql/sqlite/error_text.hpp"

namespace velq::sql::sqlite {

Result<Prepared> prepare_first(StatementLocks& locks, const char* text, const char* end) {
    if (!locks.before_prepare()) return not_now();
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(locks.db(), text, static_cast<int>(end - text), &raw, &tail);
    StmtHandle stmt(raw);
    if (rc != SQLITE_OK) return locks.error_of(rc);
    return Prepared{std::move(stmt), tail != nullptr ? tail : end, locks.prepared_pragma()};
}

Status run_statements(StatementLocks& locks, std::string_view text) {
    // prepare_first narrows the length to int, so a longer text has to stop here.
    if (text.size() > INT_MAX) return too_long();
    const char* rest = text.data();
    const char* const end = rest + text.size();
    while (rest < end) {
        // Each statement's locks go once it is finalized, also when it fails.
        StatementEnd ending(locks);
        Result<Prepared> prepared = prepare_first(locks, rest, end);
        if (!prepared) return std::move(prepared.error());
        StmtHandle stmt = std::move(prepared.value().stmt);
        // A NUL byte ends the text for the engine; nothing after it is read.
        if (prepared.value().tail <= rest) break;
        rest = prepared.value().tail;
        // In "SELECT 1; -- end" the second round gives no statement, only a tail at the end, and
        // the loop finishes.
        if (!stmt) continue;

        const std::string_view after(rest, static_cast<std::size_t>(end - rest));
        // A quick try refuses "INSERT ...; SELECT 1" here at the INSERT, since `after` is not
        // blank, so nothing of the text has run yet.
        if (!locks.before_step(stmt.get(), prepared.value().pragma, after)) return not_now();
        for (;;) {
            const int rc = sqlite3_step(stmt.get());
            if (rc == SQLITE_ROW) continue;
            if (rc == SQLITE_DONE) break;
            return locks.error_of(rc);
        }
        if (MaybeError undone = locks.undo_open_transaction()) return undone;
    }
    return {};
}

// Takes the shared lock through prepare_first and leaves it held; after_statement() has to follow
// from the caller.
Status only_statement(StatementLocks& locks, const char* rest, const char* end) {
    while (rest < end) {
        Result<Prepared> prepared = prepare_first(locks, rest, end);
        if (!prepared) return std::move(prepared.error());
        if (prepared.value().stmt) return Error{"params need a text of exactly one statement"};
        if (prepared.value().tail <= rest) break;
        rest = prepared.value().tail;
    }
    return {};
}

Status bind_params(sqlite3_stmt* stmt, const Params& params) {
    const int placeholders = stmt != nullptr ? sqlite3_bind_parameter_count(stmt) : 0;
    // SQLite reads an unbound placeholder as NULL, so too few values would pass silently. The
    // count is the highest index: "?1 + ?1" needs one value, a lone "?3" three.
    if (static_cast<std::size_t>(placeholders) != params.size()) {
        return Error{std::string(sqlite3_errstr(SQLITE_RANGE)) + ": the statement has " +
                     std::to_string(placeholders) + " placeholders, params has " + std::to_string(params.size()) +
                     " values (" + std::to_string(SQLITE_RANGE) + ")"};
    }
    if (stmt == nullptr) return {};
    sqlite3_clear_bindings(stmt);
    for (std::size_t i = 0; i < params.size(); ++i) {
        // SQLite numbers placeholders from 1.
        const int index = static_cast<int>(i) + 1;
        const Param& param = params[i];
        int rc = SQLITE_OK;
        if (std::holds_alternative<Null>(param)) {
            rc = sqlite3_bind_null(stmt, index);
        } else if (const auto* integer = std::get_if<std::int64_t>(&param)) {
            rc = sqlite3_bind_int64(stmt, index, *integer);
        } else if (const auto* real = std::get_if<double>(&param)) {
            rc = sqlite3_bind_double(stmt, index, *real);
        } else if (const auto* flag = std::get_if<bool>(&param)) {
            // SQLite's true and false are the integers 1 and 0.
            rc = sqlite3_bind_int64(stmt, index, *flag ? 1 : 0);
        } else {
            const std::string& text = std::get<std::string>(param);
            // SQLITE_TRANSIENT makes SQLite copy the text, so `params` may go before the statement
            // is stepped.
            rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        if (rc != SQLITE_OK) return engine_error(rc, sqlite3_db_handle(stmt));
    }
    return {};
}

Error too_long() {
    return Error{std::string(sqlite3_errstr(SQLITE_TOOBIG)) + " (" + std::to_string(SQLITE_TOOBIG) + ")"};
}

}  // namespace velq::sql::sqlite
