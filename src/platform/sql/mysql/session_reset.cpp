#include "platform/sql/mysql/session_reset.hpp"

#include <poll.h>

#include <cerrno>

namespace velq::sql::mysql {
namespace {

// Waits until the socket is ready for what the client waits for; the MYSQL_WAIT_*
// events that happened.
int wait_for(MYSQL* mysql, int waiting_for) {
    pollfd fd{static_cast<int>(mysql_get_socket(mysql)), 0, 0};
    if (waiting_for & MYSQL_WAIT_READ) fd.events |= POLLIN;
    if (waiting_for & MYSQL_WAIT_WRITE) fd.events |= POLLOUT;
    if (waiting_for & MYSQL_WAIT_EXCEPT) fd.events |= POLLPRI;
    const int timeout =
        (waiting_for & MYSQL_WAIT_TIMEOUT) ? static_cast<int>(mysql_get_timeout_value_ms(mysql)) : -1;
    // Without a socket there is nothing to wait for: the client finds out itself.
    if (fd.fd < 0) return waiting_for;
    int ready = 0;
    do {
        ready = poll(&fd, 1, timeout);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) return MYSQL_WAIT_TIMEOUT;
    if (ready < 0) return waiting_for;  // let the client try, and fail, itself
    int happened = 0;
    // A closed or failed socket is reported as readable, so the client reads the failure.
    if (fd.revents & (POLLIN | POLLHUP | POLLERR)) happened |= MYSQL_WAIT_READ;
    if (fd.revents & POLLOUT) happened |= MYSQL_WAIT_WRITE;
    if (fd.revents & POLLPRI) happened |= MYSQL_WAIT_EXCEPT;
    return happened != 0 ? happened : waiting_for;
}

}  // namespace

bool SessionReset::start(MYSQL* mysql, const std::string* database) {
    result_ = 0;
    selecting_ = database != nullptr;
    waiting_for_ = selecting_ ? mysql_select_db_start(&result_, mysql, database->c_str())
                              : mysql_reset_connection_start(&result_, mysql);
    if (selecting_ && waiting_for_ == 0) after_selecting(mysql);
    return waiting_for_ != 0 || result_ == 0;
}

int SessionReset::after_selecting(MYSQL* mysql) {
    selecting_ = false;
    if (result_ == 0) waiting_for_ = mysql_reset_connection_start(&result_, mysql);
    return waiting_for_;
}

int SessionReset::go_on(MYSQL* mysql, int happened) {
    if (!selecting_) return waiting_for_ = mysql_reset_connection_cont(&result_, mysql, happened);
    waiting_for_ = mysql_select_db_cont(&result_, mysql, happened);
    return waiting_for_ != 0 ? waiting_for_ : after_selecting(mysql);
}

int SessionReset::resume(MYSQL* mysql) {
    if (waiting_for_ != 0) go_on(mysql, waiting_for_);
    return waiting_for_;
}

bool SessionReset::finish(MYSQL* mysql) {
    while (waiting_for_ != 0) go_on(mysql, wait_for(mysql, waiting_for_));
    return result_ == 0;
}

}  // namespace velq::sql::mysql
