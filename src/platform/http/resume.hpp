#pragma once
// What the rest of a reply that never blocks gets from its connection: a way to
// wait for a socket (a database's) on the connection's own thread, to come back
// to that thread from another, to run blocking work elsewhere, and to say that the
// reply is ready.

#include <functional>

namespace velq::http {

struct Resume {
    // Calls `then` on the connection's thread once `fd` can be read (or written).
    std::function<void(int fd, bool for_writing, std::function<void()> then)> await_fd;
    // Calls `then` on the connection's thread; may be called from any thread.
    std::function<void(std::function<void()>)> come_back;
    // Runs `work`, which may block, on a worker thread.
    std::function<void(std::function<void()>)> run_blocking;
    // Called once, on the connection's thread: the writer holds the reply (true),
    // or making it failed and the connection closes (false).
    std::function<void(bool ok)> finish;
    // The connection's thread, as an address that names it.
    const void* home = nullptr;
};

}  // namespace velq::http
