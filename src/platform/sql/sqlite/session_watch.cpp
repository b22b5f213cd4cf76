#include "platform/sql/sqlite/session_watch.hpp"

#include <cstring>

namespace velq::sql::sqlite {
namespace {

int note_session_change(void* changed, int action, const char*, const char* argument, const char* database,
                        const char*) {
    switch (action) {
        case SQLITE_PRAGMA:
            // Without an argument a pragma only reads (PRAGMA journal_mode) or acts on the
            // file (PRAGMA optimize); every setting of the connection takes one.
            if (argument != nullptr) *static_cast<bool*>(changed) = true;
            break;
        case SQLITE_ATTACH:
        case SQLITE_DETACH:
        case SQLITE_CREATE_TEMP_INDEX:
        case SQLITE_CREATE_TEMP_TABLE:
        case SQLITE_CREATE_TEMP_TRIGGER:
        case SQLITE_CREATE_TEMP_VIEW:
        case SQLITE_DROP_TEMP_INDEX:
        case SQLITE_DROP_TEMP_TABLE:
        case SQLITE_DROP_TEMP_TRIGGER:
        case SQLITE_DROP_TEMP_VIEW:
            *static_cast<bool*>(changed) = true;
            break;
        default:
            // Anything else done in the temporary schema, e.g. CREATE VIRTUAL TABLE temp.t.
            if (database != nullptr && std::strcmp(database, "temp") == 0) *static_cast<bool*>(changed) = true;
    }
    return SQLITE_OK;  // only watches, never denies
}

}  // namespace

void watch_session(sqlite3* db, bool* changed) { sqlite3_set_authorizer(db, &note_session_change, changed); }

bool end_session(sqlite3* db) {
    if (!sqlite3_get_autocommit(db) && sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return false;
    }
    sqlite3_set_last_insert_rowid(db, 0);
    return true;
}

}  // namespace velq::sql::sqlite
