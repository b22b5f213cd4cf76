#pragma once
// Leaving the results of a statement text behind, blocking: each result must be
// read to its end before the next, or the connection refuses the next command.
// Reading them as they come, without blocking: text_steps.hpp.

#include <mysql.h>

namespace velq::sql::mysql {

// Reads and drops every further result, whatever they hold.
void drain_results(MYSQL* mysql);

}  // namespace velq::sql::mysql
