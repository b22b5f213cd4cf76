#pragma once

#include <mysql.h>

#include <string>

namespace velq::sql::mysql {

// "Error <number>: <message>" of the handle's last failure.
std::string last_error(MYSQL* mysql);

// The connection is gone for good after this failure.
bool is_connection_lost(MYSQL* mysql);

}  // namespace velq::sql::mysql
