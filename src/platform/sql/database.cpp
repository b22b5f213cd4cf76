#include "platform/sql/database.hpp"

#include <iterator>
#include <optional>
#include <utility>

namespace velq::sql {

// ---- Lease ----

Lease::Lease(Pool* pool, std::unique_ptr<Connection> connection)
    : pool_(pool), connection_(std::move(connection)) {}

Lease::Lease(Lease&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)),
      connection_(std::move(other.connection_)),
      broken_(std::exchange(other.broken_, false)) {}

Lease& Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        release();
        pool_ = std::exchange(other.pool_, nullptr);
        connection_ = std::move(other.connection_);
        broken_ = std::exchange(other.broken_, false);
    }
    return *this;
}

Lease::~Lease() { release(); }

void Lease::release() {
    if (connection_ && pool_) {
        pool_->give_back(std::move(connection_), broken_);
    }
    connection_.reset();
    pool_ = nullptr;
    broken_ = false;
}

// ---- Pool ----

Pool::Pool(std::unique_ptr<Driver> driver, PoolOptions options)
    : driver_(std::move(driver)), options_(options) {}

Pool::~Pool() = default;

Result<Lease> Pool::acquire(Reuse reuse) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (reuse == Reuse::allowed && !idle_.empty()) {
            std::unique_ptr<Connection> candidate = std::move(idle_.back());
            idle_.pop_back();
            // The check may talk to the server, so it runs without the lock;
            // the candidate keeps its slot meanwhile.
            lock.unlock();
            if (candidate->usable()) {
                return Lease(this, std::move(candidate));
            }
            candidate.reset();
            lock.lock();
            --open_;
            slot_free_.notify_one();
            continue;
        }

        const bool limited = options_.max_open != 0;
        if (limited && open_ >= options_.max_open && reuse == Reuse::fresh_only && !idle_.empty()) {
            // Every slot is taken but some sit idle: retire one to make room,
            // or a caller that wants a new connection could wait forever.
            std::unique_ptr<Connection> retired = std::move(idle_.front());
            idle_.erase(idle_.begin());
            --open_;
            lock.unlock();
            retired.reset();
            lock.lock();
            continue;
        }

        if (!limited || open_ < options_.max_open) {
            ++open_;
            lock.unlock();
            Result<std::unique_ptr<Connection>> connected = driver_->connect();
            if (connected) {
                return Lease(this, std::move(connected.value()));
            }
            lock.lock();
            --open_;
            lock.unlock();
            slot_free_.notify_one();
            return std::move(connected.error());
        }

        slot_free_.wait(lock);
    }
}

void Pool::give_back(std::unique_ptr<Connection> connection, bool broken) {
    // Nothing of one statement may reach the next user; the reset may talk to
    // the server, so it runs without the lock.
    if (!broken && !connection->reset()) broken = true;
    {
        std::lock_guard lock(mutex_);
        ++returns_;
        if (!broken && idle_.size() < options_.max_idle) {
            idle_.push_back(std::move(connection));
        } else {
            --open_;
        }
    }
    connection.reset();  // closes a dropped connection outside the lock
    slot_free_.notify_one();
}

bool Pool::release_idle_memory() {
    std::vector<std::unique_ptr<Connection>> retired;
    {
        // Idle connections are only touched under the lock, so none is in use meanwhile.
        std::lock_guard lock(mutex_);
        const bool quiet = returns_ == returns_at_release_ && open_ == idle_.size();
        returns_at_release_ = returns_;
        if (!quiet) return false;
        // The most recently used connections sit at the back and are kept.
        if (idle_.size() > options_.quiet_idle) {
            auto keep_from = idle_.end() - static_cast<std::ptrdiff_t>(options_.quiet_idle);
            retired.assign(std::make_move_iterator(idle_.begin()), std::make_move_iterator(keep_from));
            idle_.erase(idle_.begin(), keep_from);
            open_ -= retired.size();
        }
        for (const auto& connection : idle_) connection->release_memory();
    }
    if (!retired.empty()) {
        retired.clear();  // closed outside the lock
        slot_free_.notify_all();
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

// ---- Rows ----

Rows::Rows(Lease lease, std::unique_ptr<ResultSet> result)
    : lease_(std::move(lease)), result_(std::move(result)) {}

Rows::~Rows() {
    // The result set must be closed while its connection is still ours.
    result_.reset();
}

// ---- Database ----

namespace {

// Two tries on any connection, then one on a new one; only failures that
// never reached the server are tried again.
constexpr Pool::Reuse attempts[] = {Pool::Reuse::allowed, Pool::Reuse::allowed, Pool::Reuse::fresh_only};

// Runs `attempt` on a connection from the pool. The attempt returns its outcome, or
// nothing after storing in `last` an error from a connection that proved unusable
// before the statement reached the server: that connection is dropped and the next
// attempt made.
template <class Outcome, class Attempt>
Outcome with_retries(Pool& pool, Attempt attempt) {
    Error last;
    for (Pool::Reuse reuse : attempts) {
        Result<Lease> lease = pool.acquire(reuse);
        if (!lease) {
            if (!lease.error().bad_connection) return Outcome(std::move(lease.error()));
            last = std::move(lease.error());
            continue;
        }
        std::optional<Outcome> outcome = attempt(lease.value(), last);
        if (outcome) return std::move(*outcome);
        lease.value().mark_broken();
    }
    return Outcome(std::move(last));
}

}  // namespace

Database::Database(std::unique_ptr<Driver> driver, PoolOptions options)
    : pool_(std::move(driver), options) {}

MaybeError Database::execute(std::string_view statement) {
    return with_retries<MaybeError>(pool_, [&](Lease& lease, Error& last) -> std::optional<MaybeError> {
        MaybeError failure = lease->execute(statement);
        if (failure && failure->bad_connection) {
            last = std::move(*failure);
            return std::nullopt;
        }
        return std::optional<MaybeError>(std::in_place, std::move(failure));
    });
}

Result<Rows> Database::query(std::string_view statement) {
    return with_retries<Result<Rows>>(pool_, [&](Lease& lease, Error& last) -> std::optional<Result<Rows>> {
        Result<std::unique_ptr<ResultSet>> result = lease->query(statement);
        if (result) return Result<Rows>(Rows(std::move(lease), std::move(result.value())));
        if (result.error().bad_connection) {
            last = std::move(result.error());
            return std::nullopt;
        }
        return Result<Rows>(std::move(result.error()));
    });
}

}  // namespace velq::sql
