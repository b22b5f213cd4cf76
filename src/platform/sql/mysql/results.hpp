#pragma once
// Moving through the results of a statement text. The server runs the statements
// of a text in order and stops at the first that fails; each result must be read
// to its end before the next, or the connection refuses the next command.

#include <mysql.h>

namespace velq::sql::mysql {

// Reads the current result to its end and drops it; false when it ended in a
// failure (mysql_errno() and mysql_error() tell which).
bool drop_result(MYSQL* mysql);

// Reads and drops every further result of the text; false at the first failure,
// as drop_result. Results after a failed read are left for drain_results.
bool skip_results(MYSQL* mysql);

// Reads and drops every further result, whatever they hold.
void drain_results(MYSQL* mysql);

}  // namespace velq::sql::mysql
