#pragma once
// What a driver that talks to its server over a socket waits for before it can go
// on without blocking, and the blocking wait for it. Driven by an event loop, the
// loop waits instead; driven by a thread, block_on() does.

namespace velq::sql {

struct SocketWait {
    enum class For { nothing, reading, writing, either };
    For what = For::nothing;
    int socket = -1;

    explicit operator bool() const { return what != For::nothing; }
    static SocketWait reading(int socket) { return {For::reading, socket}; }
    static SocketWait writing(int socket) { return {For::writing, socket}; }
    // Sending, while the server may be answering an earlier part: either lets the
    // driver go on (it reads what came, then sends more).
    static SocketWait either(int socket) { return {For::either, socket}; }
};

// Returns once the socket is ready for what `wait` asks, or has failed (the
// driver's next step then reports the failure).
void block_on(const SocketWait& wait);

}  // namespace velq::sql
