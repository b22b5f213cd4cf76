#pragma once
// The shared database handle: statements over the pool, each on a connection of
// its own, tried again on another connection when the first proved broken before
// the statement reached the server. Safe for concurrent use.

#include <chrono>
#include <memory>
#include <string_view>

#include "platform/sql/driver.hpp"
#include "platform/sql/pool.hpp"
#include "platform/sql/rows.hpp"

namespace velq::sql {

// How one statement runs.
struct StatementOptions {
    // Values for the placeholders of a text of one statement; null for a plain text.
    const Params* params = nullptr;
    // Longest the statement may run, enforced by the database; zero for no limit.
    std::chrono::milliseconds time_limit{0};
};

// The connections a statement is tried on: two tries on any connection, then one
// on a new one; only failures that never reached the server are tried again.
inline constexpr Pool::Reuse statement_attempts[] = {Pool::Reuse::allowed, Pool::Reuse::allowed,
                                                     Pool::Reuse::fresh_only};

class Database {
public:
    Database(std::unique_ptr<Driver> driver, PoolOptions options);

    // With params, the statement runs alone with its placeholders bound to them
    // (Connection::execute_bound and query_bound).
    MaybeError execute(std::string_view statement, const StatementOptions& options = {});
    Result<Rows> query(std::string_view statement, const StatementOptions& options = {});

    Pool& pool() { return pool_; }
    // Statements can run without blocking (async_statement.hpp).
    bool nonblocking(bool with_params) const { return pool_.nonblocking(with_params); }

private:
    Pool pool_;
};

}  // namespace velq::sql
