#pragma once
// The state of a quick try on one connection (Connection::begin_quick_try): a
// statement tried on a thread that must not block for long. Locks of ours are
// waited for only while other quick tries hold them, and for half the try at
// most (statement_locks.hpp), other processes' locks fail at once (no busy timeout),
// and a statement still running at the try's end is interrupted (the engine
// rolls back what it did). Whatever would have waited reports Error::not_now.

#include <sqlite3.h>

#include <chrono>

#include "platform/sql/error.hpp"
#include "platform/sql/sqlite/session_watch.hpp"

namespace velq::sql::sqlite {

class QuickTry {
public:
    using Clock = std::chrono::steady_clock;

    bool active() const { return active_; }
    // `watch` as the try starts: a statement that would change it is not run,
    // and it is what the watch holds again once the try ends.
    void start(Clock::time_point until, const SessionWatch& watch) {
        active_ = true;
        stopped_ = false;
        until_ = until;
        const Clock::time_point now = Clock::now();
        // The other half is left for the statement itself.
        locks_until_ = until > now ? now + (until - now) / 2 : until;
        watch_at_start_ = watch;
    }
    void stop() { active_ = false; }
    const SessionWatch& watch_at_start() const { return watch_at_start_; }
    // Until when the try may wait for locks that other quick tries hold.
    Clock::time_point locks_until() const { return locks_until_; }

    // Asked by the progress handler: the try's time is up, which stops the statement.
    bool past(Clock::time_point now) {
        if (!active_ || now < until_) return false;
        stopped_ = true;
        return true;
    }

    // The connection's PRAGMA synchronous level, read once it is open.
    void set_synchronous(int level) { synchronous_ = level; }
    // A commit may wait for the disk (fsync) unless synchronous is OFF: with
    // FULL every commit does, with NORMAL the commit that checkpoints a WAL file
    // (every thousand pages or so). Such a commit is not made in a quick try.
    bool commits_wait_for_disk() const { return synchronous_ != 0; }

    // What a prepare or step that returned `code` reports: Error::not_now when
    // the try stopped it or it met a lock of another process, else the engine's error.
    Error error_of(int code, sqlite3* db) const;

private:
    bool active_ = false;
    bool stopped_ = false;
    Clock::time_point until_;
    Clock::time_point locks_until_;
    SessionWatch watch_at_start_;
    int synchronous_ = 2;  // FULL, the engine's default, until read
};

// A quick try's failure for a statement it does not run.
Error not_now();

}  // namespace velq::sql::sqlite
