#include "platform/sql/sqlite/file_locks.hpp"

namespace velq::sql::sqlite {

void FileLocks::lock_shared() {
    std::unique_lock lock(gate_);
    open_.wait(lock, [this] { return !exclusive_; });
    ++readers_;
}

void FileLocks::unlock_shared() {
    bool last = false;
    {
        std::lock_guard lock(gate_);
        last = --readers_ == 0 && exclusive_;
    }
    if (last) drained_.notify_one();
}

void FileLocks::lock_exclusive() {
    std::unique_lock lock(gate_);
    // From here on no new reader comes in; then wait for those inside to leave.
    exclusive_ = true;
    drained_.wait(lock, [this] { return readers_ == 0; });
}

void FileLocks::unlock_exclusive() {
    {
        std::lock_guard lock(gate_);
        exclusive_ = false;
    }
    open_.notify_all();
}

}  // namespace velq::sql::sqlite
