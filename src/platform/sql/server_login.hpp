#pragma once

#include <string>

namespace velq::sql {

// Where a database server listens and whom to log in as. The server drivers hand
// each field to their client library on its own, never joined into one connection
// string, so any character in a value is safe.
struct ServerLogin {
    std::string host;
    std::string port;
    std::string database;
    std::string username;
    std::string password;
};

}  // namespace velq::sql
