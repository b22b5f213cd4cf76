#pragma once
// How our own connections to one database file take turns, so that none of them
// ever waits in SQLite's busy handler for another: that handler sleeps and retries
// with growing pauses, whatever the actual wait. Here a waiter sleeps until the
// holder is done and is woken right then.
//
// Two locks, always taken in this order:
// - the writer turn: one connection at a time may write (SQLite allows no more);
// - the gate, shared by readers and taken exclusively by a holder of the writer
//   turn whose statement must not meet any reader of ours: any write to a file in
//   a rollback-journal mode (its commit waits for every reader to leave), and
//   statements that act on the file's locking itself.
// The busy timeout stays for other processes that use the same file.
//
// A quick holder is a statement tried on a network thread (quick_try.hpp): it
// holds its lock for about a millisecond at most, so another quick try may wait
// for it, up to a deadline; for any other holder a quick try does not wait.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace velq::sql::sqlite {

class FileLocks {
public:
    using Clock = std::chrono::steady_clock;

    // The writer turn is a turn, not a thread's lock: a statement that holds it
    // may end on another thread than the one it began on (a reply read on in
    // pieces, a quick try passed on to a worker).
    void lock_writer();
    // For a quick holder: waits only for a quick holder, and not past `until`.
    bool lock_writer_quickly(Clock::time_point until);
    void unlock_writer();

    void lock_shared();
    // For a quick holder, as lock_writer_quickly().
    bool lock_shared_quickly(Clock::time_point until);
    void unlock_shared(bool quick);
    // Only a holder of the writer turn takes the gate exclusively, so no two ever
    // wait for it at once. Readers that come meanwhile wait behind it.
    void lock_exclusive();
    // For a quick holder, as lock_writer_quickly(): waits while every reader
    // inside is a quick one.
    bool lock_exclusive_quickly(Clock::time_point until);
    void unlock_exclusive();

    // A quick holder of `what` goes on as an ordinary one (a reply read on at
    // its own pace); quick tries waiting for it stop waiting.
    void writer_no_longer_quick();
    void shared_no_longer_quick();
    void exclusive_no_longer_quick();

    // Whether the file is in WAL mode, where readers and the writer never meet; as
    // last read by one of our connections (on opening, and after each pragma).
    // A file not yet read counts as a rollback journal: the stricter rules.
    bool wal() const { return wal_.load(std::memory_order_relaxed); }
    void set_wal(bool wal) { wal_.store(wal, std::memory_order_relaxed); }

    // Counts the events after which each connection of ours must use the file
    // alone once (lock_hold.hpp): the last of ours closed, or the journal mode
    // changed. A connection that reads a WAL file first, when none has it open
    // (the last one to close checkpoints it and drops the log), rebuilds the WAL
    // index, and one that reads it first after the switch to WAL opens the log; in
    // both cases another of ours using the file meanwhile can get SQLITE_BUSY at
    // once, without the busy handler. Counted only by a holder of the writer turn
    // and the gate.
    std::uint64_t changes() const { return changes_.load(std::memory_order_acquire); }
    void count_change() { changes_.fetch_add(1, std::memory_order_acq_rel); }
    // The count when a connection of ours last read the file alone. A new
    // connection needs to read alone only when none did since the last change:
    // until then the file may be open in no connection of ours. Starts behind
    // the count: nothing of ours has the file open at first.
    std::uint64_t read_alone_at() const { return read_alone_at_.load(std::memory_order_acquire); }
    void note_read_alone(std::uint64_t at) { read_alone_at_.store(at, std::memory_order_release); }

    // Our connections that have the file open and have read it. In WAL mode each
    // of them keeps a shared lock on the file while it is open, and closing
    // checkpoints the file and drops its log only where no other connection has
    // that lock: one of ours closing while another is open changes nothing for
    // the others, and needs no lock of ours. On its way out it tries the file's
    // exclusive lock, which keeps new shared locks out for that moment: a new
    // connection's first read of the file, which takes its shared lock, and such
    // a closing take turns.
    template <class Read>
    auto first_read(Read read) {
        std::lock_guard lock(opening_and_closing_);
        return read();
    }
    // Once a connection that has read the file is ours to use.
    void opened() {
        std::lock_guard lock(opening_and_closing_);
        ++connections_open_;
    }
    // Closes the file's connection through `close` at once when another of ours
    // has the file open, and says whether it did.
    template <class Close>
    bool close_beside_others(Close close) {
        std::lock_guard lock(opening_and_closing_);
        if (connections_open_ < 2) return false;
        close();
        --connections_open_;
        return true;
    }
    // Closes what may be the last connection of ours through `close`, its caller
    // holding the writer turn and the gate: the others use the file alone once
    // after it when it was the last.
    template <class Close>
    void close_last(Close close) {
        std::lock_guard lock(opening_and_closing_);
        close();
        if (connections_open_ > 0) --connections_open_;
        if (connections_open_ == 0) count_change();
    }

private:
    std::mutex turn_;
    std::condition_variable turn_free_;
    bool writing_ = false;
    bool writer_quick_ = false;

    // The gate. Waiters sleep on condition variables: C++20's atomic wait spins
    // with sched_yield first, and entering the kernel is what costs most here.
    std::mutex gate_;
    std::condition_variable open_;     // readers wait here for the exclusive holder to leave
    std::condition_variable drained_;  // the exclusive holder waits here for the readers to leave
    std::size_t readers_ = 0;
    std::size_t quick_readers_ = 0;  // of readers_
    bool exclusive_ = false;  // held, or waited for: either way no new reader comes in
    bool exclusive_quick_ = false;

    std::mutex opening_and_closing_;
    std::size_t connections_open_ = 0;

    std::atomic<bool> wal_{false};
    std::atomic<std::uint64_t> changes_{1};
    std::atomic<std::uint64_t> read_alone_at_{0};
};

// The locks of the file `filename` names, shared by every driver of this process
// that opens it (the read-write and the read-only pool alike), so that they take
// turns with each other too. A database in memory gets locks of its own.
std::shared_ptr<FileLocks> file_locks_for(const std::string& filename);

}  // namespace velq::sql::sqlite
