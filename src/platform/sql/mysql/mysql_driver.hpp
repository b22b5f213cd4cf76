#pragma once

#include <memory>
#include <string>

#include "platform/sql/driver.hpp"
#include "platform/sql/server_login.hpp"

namespace velq::sql::mysql {

// Passed to MariaDB Connector/C as separate connect arguments.
using Options = ServerLogin;

// With `read_only`, sessions are set read-only after connecting and after every
// reset: a second guard beside a user granted only reading.
std::unique_ptr<Driver> make_driver(Options options, bool read_only = false);

}  // namespace velq::sql::mysql
