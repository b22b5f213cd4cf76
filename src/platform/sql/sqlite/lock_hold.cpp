/*
 * Moves one connection between lock levels, taking the writer turn before the gate and giving them
 * back in reverse. A count of changes that differs from seen_ turns a step up into an exclusive
 * one.
 */
#include "platform/sql/sqlite/lock_hold.hpp"

namespace velq::sql::sqlite {

void LockHold::raise(Level wanted) {
    if (wanted <= level_) return;
    if (level_ == Level::shared) {
        // Waiting for the writer turn while holding the gate could keep out the
        // exclusive holder we wait for.
        locks_->unlock_shared();
        level_ = Level::none;
    }
    if (wanted == Level::shared) {
        locks_->lock_shared();
        // Compared with the gate held, as the count moves only under an exclusive holder. With
        // seen_ 0 and a count of 1, a shared request ends up exclusive.
        if (locks_->changes() == seen_) {
            level_ = Level::shared;
            return;
        }
        locks_->unlock_shared();
        wanted = Level::exclusive;
    }
    if (level_ == Level::none) locks_->lock_writer();
    // Read again, since the count may have moved while we waited for the turn.
    if (locks_->changes() != seen_) wanted = Level::exclusive;
    if (wanted == Level::exclusive) locks_->lock_exclusive();
    level_ = wanted;
}

void LockHold::release() {
    switch (level_) {
        case Level::none:
            break;
        case Level::shared:
            locks_->unlock_shared();
            break;
        case Level::writer:
            locks_->unlock_writer();
            break;
        case Level::exclusive:
            locks_->unlock_exclusive();
            locks_->unlock_writer();
            break;
    }
    level_ = Level::none;
}

}  // namespace velq::sql::sqlite
