#pragma once
// What a statement leaves on an SQLite connection besides the data in the file.
// A transaction shows in sqlite3_get_autocommit and is rolled back. Everything
// else that belongs to the connection itself (pragmas that set something,
// attached databases, temporary tables, views, triggers and indexes) passes the
// engine's authorizer when a statement is prepared; a connection that saw any of
// it is closed rather than undone. The same authorizer tells the connection's
// locks (statement_locks.hpp) what they cannot learn from the statement itself.

#include <sqlite3.h>

namespace velq::sql::sqlite {

struct SessionWatch {
    bool changed = false;      // the connection's own state changed: close it when given back
    bool attached = false;     // another database file was attached
    bool keeps_locks = false;  // locking_mode was set: SQLite may keep the file locked between statements
    bool pragma = false;       // the statement prepared last is a pragma; cleared before each prepare
};

// Fills `watch` from now on as statements are prepared on db. Installed after the
// connection's configured pragmas ran, so that those do not count.
void watch_session(sqlite3* db, SessionWatch* watch);

// Rolls back a transaction left open and forgets the last inserted rowid; false
// when the connection cannot be brought back to its state after opening.
bool end_session(sqlite3* db);

}  // namespace velq::sql::sqlite
