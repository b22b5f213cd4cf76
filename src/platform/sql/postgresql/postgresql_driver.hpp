#pragma once

#include <memory>
#include <string>

#include "platform/sql/driver.hpp"
#include "platform/sql/server_login.hpp"

namespace velq::sql::postgresql {

// Passed to libpq as separate keywords.
struct Options : ServerLogin {
    std::string sslmode = "disable";
    std::string time_zone = "Europe/London";
    // Sessions start read-only (default_transaction_read_only, which DISCARD ALL
    // keeps): a second guard beside a user granted only reading.
    bool read_only = false;
};

std::unique_ptr<Driver> make_driver(Options options);

}  // namespace velq::sql::postgresql
