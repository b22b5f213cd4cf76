#include "platform/sql/sqlite/journal_mode.hpp"

#include "platform/sql/sqlite/error_text.hpp"
#include "platform/sql/sqlite/handles.hpp"

namespace velq::sql::sqlite {

Result<bool> main_is_wal(sqlite3* db) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA main.journal_mode", -1, &raw, nullptr);
    // Owned before rc is checked, so every return finalizes the statement and ends its read.
    StmtHandle stmt(raw);
    if (rc != SQLITE_OK) return engine_error(rc, db);
    rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_ROW) return engine_error(rc, db);
    const auto* mode = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
    return mode != nullptr && sqlite3_stricmp(mode, "wal") == 0;
}

}  // namespace velq::sql::sqlite
