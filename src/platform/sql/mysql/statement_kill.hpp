#pragma once
// Ending a statement early, in the server's own way: a streamed read cannot be
// ended on its own connection except by reading every row that is left.

#include <mysql.h>

#include "platform/sql/mysql/mysql_driver.hpp"

namespace velq::sql::mysql {

// How to log in beside a connection to end its statement.
struct StatementKill {
    const Options* login = nullptr;  // none: the rest is read instead

    // Asks the server, over a connection of its own, to end the statement that
    // `mysql` runs (KILL QUERY): its streamed rows then end with an error, and the
    // connection stays open. The server drops a kill that finds the connection idle.
    // False when there is none to ask, the server has closed the connection, or it
    // could not be asked.
    bool operator()(MYSQL* mysql) const;
};

}  // namespace velq::sql::mysql
