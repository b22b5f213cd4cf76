#pragma once
// A bounded pool of connections over one driver, and the lease by which a
// connection is borrowed from it. Safe for concurrent use.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/sql/async_hooks.hpp"
#include "platform/sql/driver.hpp"

namespace velq::sql {

struct PoolOptions {
    std::size_t max_open = 16;  // at least 1; statements beyond this wait for a connection
    std::size_t max_idle = 16;  // idle connections kept for reuse
    std::size_t quiet_idle = 2;  // idle connections kept once the pool has gone quiet
};

class Pool;

// A connection on loan from the pool; on destruction returns it, to be reset
// before its next use, or drops it when broken or when the reset fails.
class Lease {
public:
    Lease() = default;
    Lease(Pool* pool, std::unique_ptr<Connection> connection, const void* home);
    Lease(Lease&&) noexcept;
    Lease& operator=(Lease&&) noexcept;
    ~Lease();

    Connection& operator*() const { return *connection_; }
    Connection* operator->() const { return connection_.get(); }
    explicit operator bool() const { return connection_ != nullptr; }
    void mark_broken() { broken_ = true; }

private:
    void release();
    Pool* pool_ = nullptr;
    std::unique_ptr<Connection> connection_;
    const void* home_ = nullptr;  // the thread it was lent to (AsyncHooks::home)
    bool broken_ = false;
};

class Pool {
public:
    enum class Reuse { allowed, fresh_only };

    Pool(std::unique_ptr<Driver> driver, PoolOptions options);
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Waits while max_open connections are out; connects on demand.
    Result<Lease> acquire(Reuse reuse);

    // The same without blocking the caller. `done` gets a connection at once when
    // an idle one passes its check; else, when a slot is free, from a new
    // connection: made in steps on the caller's thread (hooks.come_back, then
    // hooks.await_socket between the steps) when the driver connects in steps
    // and the caller lends both, else by the work that connects, which
    // hooks.run_blocking runs where blocking is allowed; else once a connection
    // comes back, on the thread that gives it back: to the waiter that came first
    // among those of the home (hooks.home) holding the fewest connections, the
    // oldest first when homes hold as many. `done` gets a failure the same ways.
    using LeaseHandler = std::function<void(Result<Lease>)>;
    void acquire_async(Reuse reuse, AsyncHooks hooks, LeaseHandler done);

    // An idle connection at once, the most recently used, or nothing: never
    // connects, never waits, and leaves the connections to those already waiting.
    std::optional<Lease> try_acquire_idle();

    // When no connection went out or came back since the last call and none is out
    // now, closes the least recently used idle connections beyond quiet_idle, lets
    // the rest drop their caches, and returns true.
    bool release_idle_memory();

    // Its connections can be driven without blocking.
    bool nonblocking() const { return driver_->nonblocking(); }

    bool quick_tries() const { return driver_->quick_tries(); }
    bool may_share_transaction(std::string_view statement) const { return driver_->may_share_transaction(statement); }

    std::size_t open_count() const;
    std::size_t idle_count() const;
    // Callers of acquire() that wait for a connection to come back.
    std::size_t waiting_count() const;

private:
    friend class Lease;
    struct Waiter {
        Reuse reuse;
        AsyncHooks hooks;
        LeaseHandler done;
        std::uint64_t arrival = 0;
    };
    // The waiters of one home, in order, and the connections lent to it.
    struct Home {
        const void* key = nullptr;
        std::size_t held = 0;
        std::deque<Waiter> waiters;
    };
    class ConnectRun;

    void give_back(std::unique_ptr<Connection> connection, bool broken, const void* home);
    // A lease on `connection` for `home`, counted as held by it.
    Lease lend(std::unique_ptr<Connection> connection, const void* home);
    // Under the lock.
    Home& home_of(const void* key);
    // Under the lock: the home whose first waiter goes next, or null when none waits.
    Home* next_home();
    // Under `lock`: an idle connection taken out for its check (the caller's,
    // without the lock), or a free slot taken for a new connection (`connect`),
    // or neither: the caller must wait. An idle connection in the way of a fresh
    // one is retired on the way.
    struct Turn {
        std::unique_ptr<Connection> idle;
        bool connect = false;
    };
    Turn take_turn(std::unique_lock<std::mutex>& lock, Reuse reuse);
    // A slot or an idle connection may be free: the first waiter without a thread
    // of its own, if any, tries again; else a blocked caller wakes.
    void serve_next();
    // `waiter` came before everyone waiting when `first` is true.
    void acquire_for(Waiter waiter, bool first);
    // Makes a new connection for `waiter`, whose slot is taken.
    void connect_for(Waiter waiter);
    // Hands a new connection to `done`, or frees its slot and passes the failure on.
    void connected(Result<std::unique_ptr<Connection>> made, const void* home, const LeaseHandler& done);

    std::unique_ptr<Driver> driver_;
    PoolOptions options_;
    mutable std::mutex mutex_;
    std::condition_variable slot_free_;
    std::vector<std::unique_ptr<Connection>> idle_;
    std::size_t open_ = 0;
    std::size_t waiting_ = 0;            // blocked callers of acquire()
    std::vector<Home> homes_;            // callers of acquire_async(), by home; few
    std::size_t queued_ = 0;             // their waiters in all
    std::uint64_t arrivals_ = 0;
    std::uint64_t returns_ = 0;             // connections given back, ever
    std::uint64_t returns_at_release_ = 0;  // the same, at the last release_idle_memory()
};

}  // namespace velq::sql
