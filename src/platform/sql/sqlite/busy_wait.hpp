#pragma once
// How a connection waits for a lock of the file that someone else holds (the
// engine's busy handler). Our own connections take turns in the process
// (file_locks.hpp), but the engine may still take a lock for a moment on its
// own: a WAL reader that finds the index header being rewritten takes the write
// lock to read it again, and a writer of ours that comes just then would fail at
// once. So every wait first retries in short steps for about a millisecond;
// after that a lock of another process is waited for up to the busy timeout, in
// growing pauses as the engine's own handler does.

#include <chrono>

namespace velq::sql::sqlite {

class BusyWait {
public:
    explicit BusyWait(std::chrono::milliseconds timeout) : timeout_(timeout) {}

    // Called by the engine before its `count`-th retry of one lock (0 first):
    // pauses and returns true to retry, or returns false to fail with SQLITE_BUSY.
    bool pause(int count);

private:
    using Clock = std::chrono::steady_clock;

    std::chrono::milliseconds timeout_;
    Clock::time_point since_;  // when the current wait began
};

}  // namespace velq::sql::sqlite
