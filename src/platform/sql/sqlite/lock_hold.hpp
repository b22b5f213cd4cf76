#pragma once
// What one connection holds of its file's locks (file_locks.hpp), released when
// the hold ends.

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
    explicit LockHold(std::shared_ptr<FileLocks> locks) : locks_(std::move(locks)) {}
    ~LockHold() { release(); }
    LockHold(const LockHold&) = delete;
    LockHold& operator=(const LockHold&) = delete;

    Level level() const { return level_; }
    FileLocks& locks() const { return *locks_; }

    // Holds at least `wanted`, waiting for it when needed. Going up from shared
    // lets go of the gate first, so the caller must hold no lock of SQLite's that
    // someone we then wait for could need (no open statement, no transaction).
    void raise(Level wanted);
    void release();

private:
    std::shared_ptr<FileLocks> locks_;
    Level level_ = Level::none;
};

}  // namespace velq::sql::sqlite
