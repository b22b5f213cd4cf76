#pragma once
// What a statement leaves on an SQLite connection besides the data in the file.
// A transaction shows in sqlite3_get_autocommit and is rolled back. Everything
// else that belongs to the connection itself (pragmas that set something,
// attached databases, temporary tables, views, triggers and indexes) passes the
// engine's authorizer when a statement is prepared; a connection that saw any of
// it is closed rather than undone.

#include <sqlite3.h>

namespace velq::sql::sqlite {

// Sets `changed` from now on whenever a statement prepared on db would change
// the connection's own state. Installed after the connection's configured
// pragmas ran, so that those do not count.
void watch_session(sqlite3* db, bool* changed);

// Rolls back a transaction left open and forgets the last inserted rowid; false
// when the connection cannot be brought back to its state after opening.
bool end_session(sqlite3* db);

}  // namespace velq::sql::sqlite
