#pragma once
// What a caller that must not block lends the database layer: a wait on a socket
// through its event loop, a way back to its thread, and a thread that may block.

#include <functional>

#include "platform/sql/socket_wait.hpp"

namespace velq::sql {

using RunBlocking = std::function<void(std::function<void()>)>;

struct AsyncHooks {
    // Calls `then` on the caller's thread once what `wait` asks for has happened.
    std::function<void(const SocketWait& wait, std::function<void()> then)> await_socket;
    // Runs work that may block away from the caller's thread.
    RunBlocking run_blocking;
    // Calls `then` on the caller's thread; called from any thread.
    std::function<void(std::function<void()>)> come_back;
    // Names the caller's thread (any address that stays the same for it). While
    // callers wait for a connection, each thread gets its share: one thread
    // holding most of them would leave the others idle with work queued.
    const void* home = nullptr;
};

}  // namespace velq::sql
