#pragma once
// Bringing a session back to the state of a new connection between two users of
// the pool. COM_RESET_CONNECTION rolls back an open transaction, drops temporary
// tables, user variables, prepared statements and locks, sets every variable back
// to the server's default and the character set back to the one agreed at
// connect time. It keeps the default database (see default_database.hpp), so
// when a statement may have left it, the reset selects it again first.
//
// The reset is sent when the connection is given back and its answer read at the
// next use, through the client's non-blocking calls (MYSQL_OPT_NONBLOCK).

#include <mysql.h>

#include <string>

namespace velq::sql::mysql {

class SessionReset {
public:
    // Sends the reset without waiting for its answer; false when it failed at once.
    // With `database` given (it must stay until the reset is over), that becomes
    // the default database again before the session is reset.
    bool start(MYSQL* mysql, const std::string* database = nullptr);
    // Waits for the answer of a started reset, if one is under way; false when
    // the reset failed.
    bool finish(MYSQL* mysql);
    // Goes on with a started reset without waiting; the MYSQL_WAIT_* events it
    // waits for next, 0 once it is over (succeeded() then tells how).
    int resume(MYSQL* mysql);
    bool succeeded() const { return result_ == 0; }
    bool under_way() const { return waiting_for_ != 0; }

private:
    // Goes on once `happened` (MYSQL_WAIT_* events) has; what it waits for next.
    int go_on(MYSQL* mysql, int happened);
    // After the database is selected: the reset itself, once the selection worked.
    int after_selecting(MYSQL* mysql);

    int waiting_for_ = 0;     // MYSQL_WAIT_* events the reset waits for; 0 when it is over
    int result_ = 0;          // what mysql_select_db, then mysql_reset_connection returned
    bool selecting_ = false;  // the database is being selected; the reset comes next
};

}  // namespace velq::sql::mysql
