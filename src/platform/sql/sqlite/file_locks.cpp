#include "platform/sql/sqlite/file_locks.hpp"

namespace velq::sql::sqlite {

void FileLocks::lock_shared() {
    std::uint32_t seen = gate_.load(std::memory_order_relaxed);
    for (;;) {
        if (seen & exclusive_bit) {
            gate_.wait(seen, std::memory_order_relaxed);
            seen = gate_.load(std::memory_order_relaxed);
            continue;
        }
        if (gate_.compare_exchange_weak(seen, seen + 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
    }
}

void FileLocks::unlock_shared() {
    const std::uint32_t now = gate_.fetch_sub(1, std::memory_order_release) - 1;
    // The last reader out lets a waiting exclusive holder in.
    if (now == exclusive_bit) gate_.notify_all();
}

void FileLocks::lock_exclusive() {
    // From here on no new reader comes in; then wait for those inside to leave.
    std::uint32_t seen = gate_.fetch_or(exclusive_bit, std::memory_order_acquire) | exclusive_bit;
    while (seen & reader_mask) {
        gate_.wait(seen, std::memory_order_acquire);
        seen = gate_.load(std::memory_order_acquire);
    }
}

void FileLocks::unlock_exclusive() {
    gate_.fetch_and(reader_mask, std::memory_order_release);
    gate_.notify_all();
}

}  // namespace velq::sql::sqlite
