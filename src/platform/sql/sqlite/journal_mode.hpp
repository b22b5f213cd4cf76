#pragma once

#include <sqlite3.h>

#include "platform/sql/error.hpp"

namespace velq::sql::sqlite {

// Whether the main database of db is in WAL mode, as the file says (reading it
// takes a read lock). Fails with the engine's error.
Result<bool> main_is_wal(sqlite3* db);

}  // namespace velq::sql::sqlite
