#include "platform/sql/sqlite/lock_hold.hpp"

namespace velq::sql::sqlite {

bool LockHold::take(Level wanted, bool wait) {
    if (wanted <= level_) return true;
    if (level_ == Level::shared) {
        // Waiting for the writer turn while holding the gate could keep out the
        // exclusive holder we wait for.
        locks_->unlock_shared();
        level_ = Level::none;
    }
    if (wanted == Level::shared) {
        if (wait) locks_->lock_shared();
        else if (!locks_->try_lock_shared()) return false;
        if (locks_->changes() == seen_) {
            level_ = Level::shared;
            return true;
        }
        locks_->unlock_shared();
        wanted = Level::exclusive;
    }
    if (level_ == Level::none) {
        if (wait) locks_->lock_writer();
        else if (!locks_->try_lock_writer()) return false;
        level_ = Level::writer;
    }
    if (locks_->changes() != seen_) wanted = Level::exclusive;
    if (wanted == Level::exclusive) {
        if (wait) locks_->lock_exclusive();
        else if (!locks_->try_lock_exclusive()) return false;
    }
    level_ = wanted;
    return true;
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
