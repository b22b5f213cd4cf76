#pragma once

#include <memory>
#include <string>

#include "platform/sql/driver.hpp"

namespace velq::sql::mysql {

// Passed to MariaDB Connector/C as separate connect arguments.
struct Options {
    std::string host;
    std::string port;
    std::string database;
    std::string username;
    std::string password;
};

std::unique_ptr<Driver> make_driver(Options options);

}  // namespace velq::sql::mysql
