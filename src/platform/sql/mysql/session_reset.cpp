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

bool SessionReset::start(MYSQL* mysql) {
    result_ = 0;
    waiting_for_ = mysql_reset_connection_start(&result_, mysql);
    return waiting_for_ != 0 || result_ == 0;
}

int SessionReset::resume(MYSQL* mysql) {
    if (waiting_for_ != 0) waiting_for_ = mysql_reset_connection_cont(&result_, mysql, waiting_for_);
    return waiting_for_;
}

bool SessionReset::finish(MYSQL* mysql) {
    while (waiting_for_ != 0) {
        waiting_for_ = mysql_reset_connection_cont(&result_, mysql, wait_for(mysql, waiting_for_));
    }
    return result_ == 0;
}

}  // namespace velq::sql::mysql
