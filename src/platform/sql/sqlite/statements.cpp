#include "platform/sql/sqlite/statements.hpp"

#include <climits>
#include <string>

#include "platform/sql/sqlite/error_text.hpp"

namespace velq::sql::sqlite {

Result<Prepared> prepare_first(StatementLocks& locks, const char* text, const char* end) {
    locks.before_prepare();
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(locks.db(), text, static_cast<int>(end - text), &raw, &tail);
    StmtHandle stmt(raw);
    if (rc != SQLITE_OK) return engine_error(rc, locks.db());
    return Prepared{std::move(stmt), tail != nullptr ? tail : end, locks.prepared_pragma()};
}

Status run_statements(StatementLocks& locks, std::string_view text) {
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
        if (!stmt) continue;

        locks.before_step(stmt.get(), prepared.value().pragma);
        for (;;) {
            const int rc = sqlite3_step(stmt.get());
            if (rc == SQLITE_ROW) continue;
            if (rc == SQLITE_DONE) break;
            return engine_error(rc, locks.db());
        }
    }
    return {};
}

Error too_long() {
    return Error{std::string(sqlite3_errstr(SQLITE_TOOBIG)) + " (" + std::to_string(SQLITE_TOOBIG) + ")"};
}

}  // namespace velq::sql::sqlite
