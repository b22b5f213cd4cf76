#pragma once

#include <memory>
#include <string>

#include "platform/sql/database.hpp"

namespace velq::helpers {

// Opens the database handle for "sqlite", "postgres" or "mysql" without connecting:
// connections are made when statements need them. SQLite options in the database
// text are checked here (the file itself is not opened). A read-only handle opens
// SQLite files for reading only and starts server sessions read-only.
sql::Result<std::unique_ptr<sql::Database>> OpenDb(const std::string& driver, const std::string& host,
                                                   const std::string& port, const std::string& database,
                                                   const std::string& username, const std::string& password,
                                                   bool read_only = false);

}  // namespace velq::helpers
