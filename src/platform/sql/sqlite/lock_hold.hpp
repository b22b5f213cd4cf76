#pragma once
// What one connection holds of its file's locks (file_locks.hpp), released when
// the hold ends.

#include <cstdint>
#include <memory>

#include "platform/sql/sqlite/file_locks.hpp"

namespace velq::sql::sqlite {

// In rising order; each one keeps out what the ones below it keep out.
enum class Level {
    none,
    shared,     // the gate, shared: no exclusive holder writes meanwhile
    writer,     // the writer turn: no other connection of ours writes meanwhile
    exclusive,  // the writer turn and the gate: none of ours reads or writes meanwhile
};

class LockHold {
public:
    // `seen`: the file's count of changes as this connection last used it alone.
    LockHold(std::shared_ptr<FileLocks> locks, std::uint64_t seen) : locks_(std::move(locks)), seen_(seen) {}
    // For a new connection (FileLocks::read_alone_at).
    explicit LockHold(std::shared_ptr<FileLocks> locks)
        : locks_(std::move(locks)), seen_(locks_->read_alone_at()) {}
    ~LockHold() { release(); }
    LockHold(const LockHold&) = delete;
    LockHold& operator=(const LockHold&) = delete;

    Level level() const { return level_; }
    FileLocks& locks() const { return *locks_; }

    // Holds at least `wanted`, waiting for it when needed. Going up from shared
    // lets go of the gate first, so the caller must hold no lock of SQLite's that
    // someone we then wait for could need (no open statement, no transaction).
    // Holds everything instead when the file changed since this connection last
    // used it alone (FileLocks::changes); the caller then reads the file and says
    // done_alone().
    void raise(Level wanted) { take(wanted, nullptr); }
    // The same in a quick try: waits only for quick holders and not past
    // `until` (file_locks.hpp); false where raise() would wait longer, holding
    // then what it took on the way (release() lets go of it). What it holds
    // counts as a quick hold until end_quick().
    bool raise_quickly(Level wanted, FileLocks::Clock::time_point until) { return take(wanted, &until); }
    // The quick try ended: what is still held is held at an ordinary pace.
    void end_quick();
    // Whether the connection must read the file alone now, before its statement.
    bool alone() const { return level_ == Level::exclusive && locks_->changes() != seen_; }
    // The file was just read under this hold: if alone, the others may follow.
    void done_alone() {
        if (!alone()) return;
        seen_ = locks_->changes();
        locks_->note_read_alone(seen_);
    }
    std::uint64_t seen() const { return seen_; }
    void release();

private:
    // Waits without end when `until` is null.
    bool take(Level wanted, const FileLocks::Clock::time_point* until);

    std::shared_ptr<FileLocks> locks_;
    std::uint64_t seen_;
    Level level_ = Level::none;
    bool quick_ = false;  // what is held was taken by raise_quickly()
};

}  // namespace velq::sql::sqlite
