#include "platform/sql/sqlite/session_watch.hpp"

#include <cstring>
#include <string_view>

#include "platform/sql/sqlite/pragma_kinds.hpp"
#include "platform/text/ascii.hpp"

namespace velq::sql::sqlite {
namespace {

int note_session_change(void* user, int action, const char* first, const char* argument, const char* database,
                        const char*) {
    auto& watch = *static_cast<SessionWatch*>(user);
    switch (action) {
        case SQLITE_PRAGMA: {
            const std::string_view name = first != nullptr ? first : "";
            // A read of the schema like any other read (PRAGMA table_info(t)).
            if (reads_only_the_schema(name)) break;
            // Without an argument a pragma only reads (PRAGMA journal_mode) or acts on the
            // file (PRAGMA optimize); every setting of the connection takes one.
            if (argument != nullptr) {
                watch.changed = true;
                if (text::iequals(name, "locking_mode")) watch.keeps_locks = true;
            }
            // A setting of the connection alone takes the locks a read or a write
            // takes; any other pragma may act on the file or its locking.
            if (!sets_only_the_connection(name)) watch.pragma = true;
            break;
        }
        case SQLITE_ATTACH:
            watch.attached = true;
            watch.changed = true;
            break;
        case SQLITE_DETACH:
        case SQLITE_CREATE_TEMP_INDEX:
        case SQLITE_CREATE_TEMP_TABLE:
        case SQLITE_CREATE_TEMP_TRIGGER:
        case SQLITE_CREATE_TEMP_VIEW:
        case SQLITE_DROP_TEMP_INDEX:
        case SQLITE_DROP_TEMP_TABLE:
        case SQLITE_DROP_TEMP_TRIGGER:
        case SQLITE_DROP_TEMP_VIEW:
            watch.changed = true;
            break;
        default:
            // Anything else done in the temporary schema, e.g. CREATE VIRTUAL TABLE temp.t.
            if (database != nullptr && std::strcmp(database, "temp") == 0) watch.changed = true;
    }
    return SQLITE_OK;  // only watches, never denies
}

}  // namespace

void watch_session(sqlite3* db, SessionWatch* watch) { sqlite3_set_authorizer(db, &note_session_change, watch); }

bool end_session(sqlite3* db) {
    if (!sqlite3_get_autocommit(db) && sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return false;
    }
    sqlite3_set_last_insert_rowid(db, 0);
    return true;
}

}  // namespace velq::sql::sqlite
