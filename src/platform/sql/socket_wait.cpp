/*
 * Blocks the calling thread in poll, with no timeout, until one socket is ready or fails, starting
 * over when a signal interrupts it.
 */
#include "platform/sql/socket_wait.hpp"

#include <poll.h>

#include <cerrno>

namespace velq::sql {

void block_on(const SocketWait& wait) {
    if (!wait || wait.socket < 0) return;
    short events = 0;
    if (wait.what != SocketWait::For::writing) events |= POLLIN;
    if (wait.what != SocketWait::For::reading) events |= POLLOUT;
    pollfd fd{wait.socket, events, 0};
    while (poll(&fd, 1, -1) < 0 && errno == EINTR) {
    }
}

}  // namespace velq::sql
