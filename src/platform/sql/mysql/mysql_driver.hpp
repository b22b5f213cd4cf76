#pragma once

#include <memory>
#include <string>

#include "platform/sql/driver.hpp"
#include "platform/sql/server_login.hpp"

namespace velq::sql::mysql {

// Passed to MariaDB Connector/C as separate connect arguments.
using Options = ServerLogin;

std::unique_ptr<Driver> make_driver(Options options);

}  // namespace velq::sql::mysql
