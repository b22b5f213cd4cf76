#pragma once

#include <mysql.h>

#include <string>

namespace velq::sql::mysql {

// "Error <number>: <message>" of the handle's last failure.
std::string last_error(MYSQL* mysql);

// The connection is gone for good after this failure.
bool is_connection_lost(MYSQL* mysql);
// The same for an error number (of a connection or a prepared statement).
bool is_connection_lost_error(unsigned int error);

}  // namespace velq::sql::mysql
