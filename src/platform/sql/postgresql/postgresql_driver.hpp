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
};

std::unique_ptr<Driver> make_driver(Options options);

}  // namespace velq::sql::postgresql
