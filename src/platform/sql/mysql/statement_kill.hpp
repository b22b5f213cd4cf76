#pragma once
// Ending a statement early, in the server's own way: a streamed read cannot be
// ended on its own connection except by reading every row that is left.

#include "platform/sql/mysql/mysql_driver.hpp"

namespace velq::sql::mysql {

// The connection whose statement is to end, and how to log in beside it.
struct StatementKill {
    const Options* login = nullptr;  // none: the rest is read instead
    unsigned long thread_id = 0;
    int socket = -1;  // the connection's own, to see whether its server still holds it

    // Asks the server, over a connection of its own, to end the statement the
    // connection runs (KILL QUERY): its streamed rows then end with an error, and the
    // connection stays open. The server drops a kill that finds the connection idle.
    // False when there is none to ask, the server has closed the connection, or it
    // could not be asked.
    bool operator()() const;
};

}  // namespace velq::sql::mysql
