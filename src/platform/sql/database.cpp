#include "platform/sql/database.hpp"

#include <chrono>
#include <optional>
#include <utility>

namespace velq::sql {

namespace {

// Runs `attempt` on a connection from the pool. The attempt returns its outcome, or
// nothing after storing in `last` an error from a connection that proved unusable
// before the statement reached the server: that connection is dropped and the next
// attempt made.
template <class Outcome, class Attempt>
Outcome with_retries(Pool& pool, Attempt attempt) {
    Error last;
    for (Pool::Reuse reuse : statement_attempts) {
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

// Sets the statement's time limit on the connection, when it has one.
MaybeError limit_time(Connection& connection, std::chrono::milliseconds limit) {
    if (limit.count() <= 0) return std::nullopt;
    return connection.limit_time(limit);
}

// A command on one connection: its time limit set, then the statement, bound
// when it has params.
MaybeError run_command(Connection& connection, std::string_view statement, const StatementOptions& options) {
    if (MaybeError limited = limit_time(connection, options.time_limit)) return limited;
    return execute_on(connection, statement, options.params);
}

// The same for a query, whose rows it opens.
Result<std::unique_ptr<ResultSet>> open_rows(Connection& connection, std::string_view statement,
                                             const StatementOptions& options) {
    if (MaybeError limited = limit_time(connection, options.time_limit)) return std::move(*limited);
    return options.params ? connection.query_bound(statement, *options.params) : connection.query(statement);
}

// A quick try's own failure: no idle connection to try on.
Error no_idle_connection() { return Error{.message = "no idle connection", .not_now = true}; }

// True, keeping the failure in `last`, when it never reached the server: the
// next attempt is made on another connection.
bool try_again_after(Error& failure, Error& last) {
    if (!failure.bad_connection) return false;
    last = std::move(failure);
    return true;
}

}  // namespace

Database::Database(std::unique_ptr<Driver> driver, PoolOptions options)
    : pool_(std::move(driver), options) {}

bool Database::gathers(std::string_view statement, const StatementOptions& options) const {
    // A time limit belongs to one statement; in a group it would stop the others' too.
    return options.time_limit.count() <= 0 && pool_.may_share_transaction(statement);
}

MaybeError Database::execute(std::string_view statement, const StatementOptions& options) {
    if (!gathers(statement, options)) return execute_alone(statement, options);
    return groups_.run(statement, options.params, [&](std::string_view each, const Params* params) {
        return execute_alone(each, {.params = params});
    });
}

MaybeError Database::execute_alone(std::string_view statement, const StatementOptions& options) {
    return with_retries<MaybeError>(pool_, [&](Lease& lease, Error& last) -> std::optional<MaybeError> {
        MaybeError failure = run_command(*lease, statement, options);
        if (failure && try_again_after(*failure, last)) return std::nullopt;
        return std::optional<MaybeError>(std::in_place, std::move(failure));
    });
}

MaybeError Database::try_execute_now(std::string_view statement, const StatementOptions& options,
                                     std::chrono::steady_clock::time_point until) {
    std::optional<Lease> lease = pool_.try_acquire_idle();
    if (!lease) return no_idle_connection();
    (*lease)->begin_quick_try(until);
    return run_command(**lease, statement, options);  // the lease gives the connection back, which ends the try
}

Result<Rows> Database::try_query_now(std::string_view statement, const StatementOptions& options,
                                     std::chrono::steady_clock::time_point until) {
    std::optional<Lease> lease = pool_.try_acquire_idle();
    if (!lease) return no_idle_connection();
    (*lease)->begin_quick_try(until);
    Result<std::unique_ptr<ResultSet>> result = open_rows(**lease, statement, options);
    if (!result) return std::move(result.error());
    return Rows(std::move(*lease), std::move(result.value()));
}

Result<Rows> Database::query(std::string_view statement, const StatementOptions& options) {
    return with_retries<Result<Rows>>(pool_, [&](Lease& lease, Error& last) -> std::optional<Result<Rows>> {
        Result<std::unique_ptr<ResultSet>> result = open_rows(*lease, statement, options);
        if (result) return Result<Rows>(Rows(std::move(lease), std::move(result.value())));
        if (try_again_after(result.error(), last)) return std::nullopt;
        return Result<Rows>(std::move(result.error()));
    });
}

}  // namespace velq::sql
