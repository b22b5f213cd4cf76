/*
 * Moves one connection up through the levels of its file's locks and back down to none. The writer
 * turn is always taken before the exclusive gate, and a stale change count turns any new
 * acquisition into an exclusive one.
 */
#include "platform/sql/sqlite/lock_hold.hpp"

namespace velq::sql::sqlite {

bool LockHold::take(Level wanted, const FileLocks::Clock::time_point* until) {
    if (wanted <= level_) return true;
    // Whoever waits without end for more must not be waited for as a quick holder.
    if (!until) end_quick();
    if (level_ == Level::shared) {
        // Waiting for the writer turn while holding the gate could keep out the
        // exclusive holder we wait for.
        release();
    }
    if (level_ == Level::none) quick_ = until != nullptr;
    if (wanted == Level::shared) {
        if (!until) locks_->lock_shared();
        else if (!locks_->lock_shared_quickly(*until)) return false;
        // Recorded before the count is compared, so that release() below really leaves the gate.
        // With seen_ 1 and a count of 2, shared is given up for exclusive.
        level_ = Level::shared;
        if (locks_->changes() == seen_) return true;
        release();
        // release() cleared the flag.
        quick_ = until != nullptr;
        wanted = Level::exclusive;
    }
    if (level_ == Level::none) {
        if (!until) locks_->lock_writer();
        else if (!locks_->lock_writer_quickly(*until)) return false;
        // Recorded before the gate is tried: if that fails, release() still gives the turn back.
        level_ = Level::writer;
    }
    // Stable from here on, since only a holder of the turn and the gate counts changes.
    if (locks_->changes() != seen_) wanted = Level::exclusive;
    if (wanted == Level::exclusive) {
        if (!until) locks_->lock_exclusive();
        else if (!locks_->lock_exclusive_quickly(*until)) return false;
    }
    level_ = wanted;
    return true;
}

void LockHold::end_quick() {
    if (!quick_) return;
    quick_ = false;
    switch (level_) {
        case Level::none:
            break;
        case Level::shared:
            locks_->shared_no_longer_quick();
            break;
        case Level::exclusive:
            locks_->exclusive_no_longer_quick();
            [[fallthrough]];
        case Level::writer:
            locks_->writer_no_longer_quick();
            break;
    }
}

void LockHold::release() {
    switch (level_) {
        case Level::none:
            break;
        case Level::shared:
            locks_->unlock_shared(quick_);
            break;
        case Level::writer:
            locks_->unlock_writer();
            break;
        case Level::exclusive:
            // Gate first: once the turn is free, another writer may close the gate, and our unlock
            // would open it again.
            locks_->unlock_exclusive();
            locks_->unlock_writer();
            break;
    }
    level_ = Level::none;
    quick_ = false;
}

}  // namespace velq::sql::sqlite
