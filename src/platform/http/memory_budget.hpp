#pragma once
// The request bytes the process holds at once, over all connections: read buffers,
// header fields and kept bodies. A charge that would go over the limit is refused,
// so clients, with or without a key, cannot make the process hold more than that.

#include <atomic>
#include <cstddef>
#include <new>
#include <stdexcept>
#include <utility>

namespace velq::http {

class MemoryBudget {
public:
    explicit MemoryBudget(std::size_t limit) : limit_(limit) {}
    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;

    // `keep_free` bytes of the limit stay out of this charge's reach.
    bool try_take(std::size_t bytes, std::size_t keep_free = 0) {
        std::size_t used = used_.load(std::memory_order_relaxed);
        do {
            if (used + keep_free > limit_ || bytes > limit_ - keep_free - used) return false;
        } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
        return true;
    }
    void give_back(std::size_t bytes) { used_.fetch_sub(bytes, std::memory_order_relaxed); }

    std::size_t limit() const { return limit_; }
    std::size_t in_use() const { return used_.load(std::memory_order_relaxed); }

private:
    const std::size_t limit_;
    std::atomic<std::size_t> used_{0};
};

// A charge against a budget that grows and shrinks with what it covers, and is
// given back when the hold ends.
class BudgetHold {
public:
    BudgetHold() = default;
    // Growth never takes the last `keep_free` bytes of the budget.
    explicit BudgetHold(MemoryBudget* budget, std::size_t keep_free = 0) : budget_(budget), keep_free_(keep_free) {}
    BudgetHold(BudgetHold&& other) noexcept
        : budget_(std::exchange(other.budget_, nullptr)), held_(std::exchange(other.held_, 0)),
          keep_free_(other.keep_free_) {}
    BudgetHold& operator=(BudgetHold&& other) noexcept {
        if (this != &other) {
            release();
            budget_ = std::exchange(other.budget_, nullptr);
            held_ = std::exchange(other.held_, 0);
            keep_free_ = other.keep_free_;
        }
        return *this;
    }
    ~BudgetHold() { release(); }

    // False, with nothing taken, when the budget cannot spare the bytes.
    bool grow(std::size_t bytes) {
        if (!budget_ || bytes == 0) return true;
        if (!budget_->try_take(bytes, keep_free_)) return false;
        held_ += bytes;
        return true;
    }
    // Holds no more than `bytes` from now on.
    void shrink_to(std::size_t bytes) {
        if (budget_ && bytes < held_) {
            budget_->give_back(held_ - bytes);
            held_ = bytes;
        }
    }
    void release() { shrink_to(0); }
    // Takes over another hold's charge on the same budget.
    void absorb(BudgetHold&& other) {
        if (!budget_) budget_ = other.budget_;
        held_ += std::exchange(other.held_, 0);
    }
    std::size_t held() const { return held_; }

private:
    MemoryBudget* budget_ = nullptr;
    std::size_t held_ = 0;
    std::size_t keep_free_ = 0;
};

// An allocator that charges what it hands out to a budget. Going over the budget
// throws std::length_error, which Beast's reads report as buffer_overflow.
template <class T>
class BudgetAllocator {
public:
    using value_type = T;

    explicit BudgetAllocator(MemoryBudget* budget) noexcept : budget_(budget) {}
    template <class U>
    BudgetAllocator(const BudgetAllocator<U>& other) noexcept : budget_(other.budget()) {}

    T* allocate(std::size_t count) {
        const std::size_t bytes = count * sizeof(T);
        if (!budget_->try_take(bytes)) throw std::length_error("request memory budget exhausted");
        try {
            return static_cast<T*>(::operator new(bytes));
        } catch (...) {
            budget_->give_back(bytes);
            throw;
        }
    }
    void deallocate(T* pointer, std::size_t count) noexcept {
        ::operator delete(pointer);
        budget_->give_back(count * sizeof(T));
    }

    MemoryBudget* budget() const noexcept { return budget_; }
    template <class U>
    bool operator==(const BudgetAllocator<U>& other) const noexcept {
        return budget_ == other.budget();
    }

private:
    MemoryBudget* budget_;
};

}  // namespace velq::http
