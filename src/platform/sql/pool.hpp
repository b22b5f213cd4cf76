#pragma once
// A bounded pool of connections over one driver, and the lease by which a
// connection is borrowed from it. Safe for concurrent use.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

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
    Lease(Pool* pool, std::unique_ptr<Connection> connection);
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

    // When no connection went out or came back since the last call and none is out
    // now, closes the least recently used idle connections beyond quiet_idle, lets
    // the rest drop their caches, and returns true.
    bool release_idle_memory();

    std::size_t open_count() const;
    std::size_t idle_count() const;
    // Callers of acquire() that wait for a connection to come back.
    std::size_t waiting_count() const;

private:
    friend class Lease;
    void give_back(std::unique_ptr<Connection> connection, bool broken);

    std::unique_ptr<Driver> driver_;
    PoolOptions options_;
    mutable std::mutex mutex_;
    std::condition_variable slot_free_;
    std::vector<std::unique_ptr<Connection>> idle_;
    std::size_t open_ = 0;
    std::size_t waiting_ = 0;
    std::uint64_t returns_ = 0;             // connections given back, ever
    std::uint64_t returns_at_release_ = 0;  // the same, at the last release_idle_memory()
};

}  // namespace velq::sql
