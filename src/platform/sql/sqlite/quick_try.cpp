/*
 * Turns engine result codes into errors, telling a quick try's own limits from real failures.
 */
#include "platform/sql/sqlite/quick_try.hpp"

#include "platform/sql/sqlite/error_text.hpp"

namespace velq::sql::sqlite {

Error QuickTry::error_of(int code, sqlite3* db) const {
    // Extended codes keep the primary one in the low byte: 517 (SQLITE_BUSY_SNAPSHOT) gives 5,
    // SQLITE_BUSY.
    const int primary = code & 0xff;
    if (active_ && (primary == SQLITE_BUSY || (primary == SQLITE_INTERRUPT && stopped_))) return not_now();
    return engine_error(code, db);
}

Error not_now() { return Error{.message = "the statement would have to wait", .not_now = true}; }

}  // namespace velq::sql::sqlite
