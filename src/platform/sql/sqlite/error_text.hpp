#pragma once

#include <sqlite3.h>

#include "platform/sql/error.hpp"

namespace velq::sql::sqlite {

// "<standard text>: <engine message> (<code>)", the message left out when it only
// repeats the standard text, and " (SQLITE_BUSY)" added for a busy database.
Error engine_error(int code, sqlite3* db);

}  // namespace velq::sql::sqlite
