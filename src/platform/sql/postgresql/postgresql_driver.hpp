#pragma once

#include <memory>
#include <string>

#include "platform/sql/driver.hpp"

namespace velq::sql::postgresql {

// Passed to libpq as separate keywords, never joined into one connection string,
// so any character in a value is safe.
struct Options {
    std::string host;
    std::string port;
    std::string database;
    std::string username;
    std::string password;
    std::string sslmode = "disable";
    std::string time_zone = "Europe/London";
};

std::unique_ptr<Driver> make_driver(Options options);

}  // namespace velq::sql::postgresql
