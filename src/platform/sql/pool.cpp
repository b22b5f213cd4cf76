/*
 * Lends out database connections, at most max_open at a time, and keeps returned ones for reuse.
 * open_ counts slots: idle connections, lent ones, and those being checked or made, so whoever
 * takes a slot must lend it on or lower open_ again. Callers either block on slot_free_ or queue a
 * callback under their home, and a returned or failed connection passes through serve_next() to
 * wake one of them. mutex_ guards the shared counts and lists, and is released around calls that
 * may talk to the server or run a caller's handler.
 */
#include "platform/sql/pool.hpp"

#include <iterator>
#include <utility>

namespace velq::sql {

// ---- Lease ----

Lease::Lease(Pool* pool, std::unique_ptr<Connection> connection, const void* home)
    : pool_(pool), connection_(std::move(connection)), home_(home) {}

// The source is left without pool or connection, so its destructor gives nothing back and the slot
// is not returned twice.
Lease::Lease(Lease&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)),
      connection_(std::move(other.connection_)),
      home_(std::exchange(other.home_, nullptr)),
      broken_(std::exchange(other.broken_, false)) {}

Lease& Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        // The connection held so far goes back first; overwriting it would close it while its slot
        // stayed counted.
        release();
        pool_ = std::exchange(other.pool_, nullptr);
        connection_ = std::move(other.connection_);
        home_ = std::exchange(other.home_, nullptr);
        broken_ = std::exchange(other.broken_, false);
    }
    return *this;
}

Lease::~Lease() { release(); }

// May run repeatedly: after the first time there is no connection left to give back.
void Lease::release() {
    if (connection_ && pool_) {
        pool_->give_back(std::move(connection_), broken_, home_);
    }
    connection_.reset();
    pool_ = nullptr;
    home_ = nullptr;
    broken_ = false;
}

// ---- Pool ----

Pool::Pool(std::unique_ptr<Driver> driver, PoolOptions options)
    : driver_(std::move(driver)), options_(options) {}

// Leases hold a plain pointer to the pool, so it must outlive them.
Pool::~Pool() = default;

// Answers with an idle connection to check, leave to connect, or an empty turn, meaning wait. The
// lock is held on entry and on return but may be dropped in between, so callers cannot rely on
// what they read before.
Pool::Turn Pool::take_turn(std::unique_lock<std::mutex>& lock, Reuse reuse) {
    for (;;) {
        if (reuse == Reuse::allowed && !idle_.empty()) {
            // The candidate keeps its slot while it is checked.
            Turn turn{std::move(idle_.back())};
            idle_.pop_back();
            return turn;
        }
        if (open_ >= options_.max_open && reuse == Reuse::fresh_only && !idle_.empty()) {
            // Every slot is taken but some sit idle: retire one to make room,
            // or a caller that wants a new connection could wait forever.
            std::unique_ptr<Connection> retired = std::move(idle_.front());
            // The front has been idle longest. With max_open 4, four open and one idle, retiring
            // it brings open_ to 3, and the next pass claims the slot, back to 4.
            idle_.erase(idle_.begin());
            --open_;
            lock.unlock();
            retired.reset();
            lock.lock();
            // Another caller may have taken the slot while the lock was released, so everything is
            // looked at afresh.
            continue;
        }
        if (open_ < options_.max_open) {
            // Claimed before connecting, so callers that arrive while the lock is free cannot
            // exceed max_open.
            ++open_;
            return Turn{nullptr, true};
        }
        return Turn{};
    }
}

Result<Lease> Pool::acquire(Reuse reuse) {
    std::unique_lock lock(mutex_);
    for (;;) {
        Turn turn = take_turn(lock, reuse);
        if (turn.idle) {
            // The check may talk to the server, so it runs without the lock.
            lock.unlock();
            // lend() locks the mutex itself, so it must be called with the lock released.
            if (turn.idle->usable()) return lend(std::move(turn.idle), nullptr);
            turn.idle.reset();
            lock.lock();
            --open_;
            slot_free_.notify_one();
            continue;
        }
        if (turn.connect) {
            lock.unlock();
            Result<std::unique_ptr<Connection>> connected = driver_->connect();
            if (connected) return lend(std::move(connected.value()), nullptr);
            lock.lock();
            --open_;
            lock.unlock();
            serve_next();
            return std::move(connected.error());
        }
        ++waiting_;
        // Waking up promises nothing: another caller may have been quicker, so the loop asks for a
        // turn again.
        slot_free_.wait(lock);
        --waiting_;
    }
}

std::optional<Lease> Pool::try_acquire_idle() {
    std::unique_lock lock(mutex_);
    // Gives way to those already waiting, blocked or queued.
    if (idle_.empty() || waiting_ != 0 || queued_ != 0) return std::nullopt;
    std::unique_ptr<Connection> idle = std::move(idle_.back());
    idle_.pop_back();
    if (idle->usable_without_waiting()) {
        // Counted here rather than through lend(), which would lock the mutex already held.
        ++home_of(nullptr).held;
        return Lease(this, std::move(idle), nullptr);
    }
    --open_;
    lock.unlock();
    idle.reset();
    serve_next();
    return std::nullopt;
}

// The handler may run before this returns, when an idle connection is usable at once.
void Pool::acquire_async(Reuse reuse, AsyncHooks hooks, LeaseHandler done) {
    acquire_for(Waiter{reuse, std::move(hooks), std::move(done)}, false);
}

// A new connection made in steps on the caller's thread; the object lives as
// long as a step or a wait holds it.
class Pool::ConnectRun : public std::enable_shared_from_this<ConnectRun> {
public:
    ConnectRun(Pool& pool, AsyncHooks hooks, LeaseHandler done)
        : pool_(pool), hooks_(std::move(hooks)), done_(std::move(done)) {}

    void start() {
        steps_ = pool_.driver_->start_connect();
        // The slot is already claimed, so this failure goes through connected() too, which frees
        // it.
        if (!steps_) return pool_.connected(Error{"the driver cannot connect in steps"}, hooks_.home, done_);
        advance();
    }

private:
    void advance() {
        if (SocketWait wait = steps_->step()) {
            // The callback's shared pointer keeps the run alive during the wait.
            return hooks_.await_socket(wait, [self = shared_from_this()] { self->advance(); });
        }
        Result<std::unique_ptr<Connection>> made = steps_->take();
        steps_.reset();
        pool_.connected(std::move(made), hooks_.home, done_);
    }

    Pool& pool_;
    const AsyncHooks hooks_;
    const LeaseHandler done_;
    std::unique_ptr<ConnectSteps> steps_;
};

void Pool::connect_for(Waiter waiter) {
    if (waiter.hooks.await_socket && waiter.hooks.come_back && driver_->connects_in_steps()) {
        // The hooks are copied, not moved, because come_back is still called from the waiter
        // below.
        auto run = std::make_shared<ConnectRun>(*this, waiter.hooks, std::move(waiter.done));
        // The steps wait through the caller's event loop, so they run on its thread.
        return waiter.hooks.come_back([run] { run->start(); });
    }
    waiter.hooks.run_blocking([this, home = waiter.hooks.home, done = std::move(waiter.done)] {
        connected(driver_->connect(), home, done);
    });
}

// Ends either way of connecting: success keeps the claimed slot for the lease, failure frees it
// and serves the next waiter before reporting the error.
void Pool::connected(Result<std::unique_ptr<Connection>> made, const void* home, const LeaseHandler& done) {
    if (made) return done(lend(std::move(made.value()), home));
    {
        std::lock_guard lock(mutex_);
        --open_;
    }
    serve_next();
    done(std::move(made.error()));
}

// `first` marks a waiter taken from the queue by serve_next(); if it finds no slot after all, it
// returns to the front of its home.
void Pool::acquire_for(Waiter waiter, bool first) {
    std::unique_lock lock(mutex_);
    for (;;) {
        Turn turn = take_turn(lock, waiter.reuse);
        if (turn.idle) {
            lock.unlock();
            if (turn.idle->usable_without_waiting()) {
                return waiter.done(lend(std::move(turn.idle), waiter.hooks.home));
            }
            turn.idle.reset();
            lock.lock();
            --open_;
            continue;
        }
        if (turn.connect) {
            lock.unlock();
            return connect_for(std::move(waiter));
        }
        Home& home = home_of(waiter.hooks.home);
        if (first) {
            home.waiters.push_front(std::move(waiter));  // keeps the arrival it had
        } else {
            waiter.arrival = arrivals_++;
            home.waiters.push_back(std::move(waiter));
        }
        ++queued_;
        return;
    }
}

// Call without the lock. Queued callbacks go before blocked threads, which are notified only when
// no callback is queued.
void Pool::serve_next() {
    std::unique_lock lock(mutex_);
    Home* home = next_home();
    if (!home) {
        lock.unlock();
        slot_free_.notify_one();
        return;
    }
    Waiter next = std::move(home->waiters.front());
    home->waiters.pop_front();
    --queued_;
    lock.unlock();
    acquire_for(std::move(next), true);
}

Pool::Home& Pool::home_of(const void* key) {
    for (Home& home : homes_) {
        if (home.key == key) return home;
    }
    Home& home = homes_.emplace_back();
    home.key = key;
    return home;
}

// Picks the home holding the fewest connections, then the earliest arrival. A home holding 1 with
// arrival 9 beats one holding 3 with arrival 5; if both held 1, arrival 5 would win.
Pool::Home* Pool::next_home() {
    Home* next = nullptr;
    for (Home& home : homes_) {
        if (home.waiters.empty()) continue;
        if (!next || home.held < next->held ||
            (home.held == next->held && home.waiters.front().arrival < next->waiters.front().arrival)) {
            next = &home;
        }
    }
    return next;
}

Lease Pool::lend(std::unique_ptr<Connection> connection, const void* home) {
    {
        std::lock_guard lock(mutex_);
        // Matched by the decrement in give_back(), which must get the same home.
        ++home_of(home).held;
    }
    return Lease(this, std::move(connection), home);
}

void Pool::give_back(std::unique_ptr<Connection> connection, bool broken, const void* home) {
    // Nothing of one statement may reach the next user; the reset may talk to
    // the server, so it runs without the lock.
    if (!broken && !connection->reset()) broken = true;
    {
        std::lock_guard lock(mutex_);
        ++returns_;
        --home_of(home).held;
        // A connection kept idle still occupies its slot, so open_ falls only when one is dropped.
        if (!broken && idle_.size() < options_.max_idle) {
            idle_.push_back(std::move(connection));
        } else {
            --open_;
        }
    }
    connection.reset();  // closes a dropped connection outside the lock
    serve_next();
}

bool Pool::release_idle_memory() {
    std::vector<std::unique_ptr<Connection>> retired;
    {
        // Idle connections are only touched under the lock, so none is in use meanwhile.
        std::lock_guard lock(mutex_);
        // Quiet means no connection came back since the last call and none is out or being made.
        const bool quiet = returns_ == returns_at_release_ && open_ == idle_.size();
        returns_at_release_ = returns_;
        if (!quiet) return false;
        // The most recently used connections sit at the back and are kept.
        if (idle_.size() > options_.quiet_idle) {
            // With six idle and quiet_idle 2, the first four are retired and open_ falls by four.
            auto keep_from = idle_.end() - static_cast<std::ptrdiff_t>(options_.quiet_idle);
            retired.assign(std::make_move_iterator(idle_.begin()), std::make_move_iterator(keep_from));
            idle_.erase(idle_.begin(), keep_from);
            open_ -= retired.size();
        }
        for (const auto& connection : idle_) connection->release_memory();
    }
    if (!retired.empty()) {
        retired.clear();  // closed outside the lock
        // Several slots may have come free at once, so every blocked thread gets to try.
        slot_free_.notify_all();
        serve_next();
    }
    return true;
}

std::size_t Pool::open_count() const {
    std::lock_guard lock(mutex_);
    return open_;
}

std::size_t Pool::idle_count() const {
    std::lock_guard lock(mutex_);
    return idle_.size();
}

std::size_t Pool::waiting_count() const {
    std::lock_guard lock(mutex_);
    // Blocked threads and queued callbacks together.
    return waiting_ + queued_;
}

}  // namespace velq::sql
