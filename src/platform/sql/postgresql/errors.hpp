#pragma once

#include <libpq-fe.h>

#include <string>

namespace velq::sql::postgresql {

// Every error text of this client starts with this prefix.
inline constexpr char kErrorPrefix[] = "pq: ";

// "pq: " and the connection's last error message without its line break.
std::string connection_error(const PGconn* conn);

// "pq: " and the server's primary message, or libpq's own text when the
// failure happened on our side.
std::string result_error(const PGconn* conn, const PGresult* result);

}  // namespace velq::sql::postgresql
