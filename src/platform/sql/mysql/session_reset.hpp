#pragma once
// Bringing a session back to the state of a new connection between two users of
// the pool. COM_RESET_CONNECTION rolls back an open transaction, drops temporary
// tables, user variables, prepared statements and locks, sets every variable back
// to the server's default and the character set back to the one agreed at
// connect time. It keeps the default database (see default_database.hpp).
//
// The reset is sent when the connection is given back and its answer read at the
// next use, through the client's non-blocking calls (MYSQL_OPT_NONBLOCK).

#include <mysql.h>

namespace velq::sql::mysql {

class SessionReset {
public:
    // Sends the reset without waiting for its answer; false when it failed at once.
    bool start(MYSQL* mysql);
    // Waits for the answer of a started reset, if one is under way; false when
    // the reset failed.
    bool finish(MYSQL* mysql);
    // Goes on with a started reset without waiting; the MYSQL_WAIT_* events it
    // waits for next, 0 once it is over (succeeded() then tells how).
    int resume(MYSQL* mysql);
    bool succeeded() const { return result_ == 0; }
    bool under_way() const { return waiting_for_ != 0; }

private:
    int waiting_for_ = 0;  // MYSQL_WAIT_* events the reset waits for; 0 when it is over
    int result_ = 0;       // what mysql_reset_connection returned
};

}  // namespace velq::sql::mysql
