#pragma once
// The default database of a session, which COM_RESET_CONNECTION keeps as it is.
// Statements change it only through USE, through dynamic SQL (PREPARE and
// EXECUTE, EXECUTE IMMEDIATE, a procedure run by CALL) or by dropping it: the
// server allows USE in no stored program and dynamic SQL in no function or
// trigger, and prepared statements do not outlive the reset. So a text without
// one of the words USE, EXECUTE, CALL, DATABASE or SCHEMA leaves it alone. The
// server also reports a change itself, unless the session turned that off.

#include <mysql.h>

#include <string>
#include <string_view>

namespace velq::sql::mysql {

// True when the text holds one of the words above, in any letter case.
bool may_change_default_database(std::string_view statement);

// True when the server reported a default database other than `database`.
bool reported_other_database(MYSQL* mysql, const std::string& database);

}  // namespace velq::sql::mysql
