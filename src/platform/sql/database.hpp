#pragma once
// The shared database handle: statements over the pool, each on a connection of
// its own, tried again on another connection when the first proved broken before
// the statement reached the server. Safe for concurrent use.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/sql/driver.hpp"
#include "platform/sql/pool.hpp"
#include "platform/sql/rows.hpp"
#include "platform/sql/write_groups.hpp"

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
    // (Connection::execute_bound and query_bound). A command that may share a
    // transaction (gathers()) runs in a group with those that come meanwhile.
    MaybeError execute(std::string_view statement, const StatementOptions& options = {});
    Result<Rows> query(std::string_view statement, const StatementOptions& options = {});

    // Statements can be tried on the calling thread first, which must not block
    // (Connection::begin_quick_try): on an idle connection, until `until`. A
    // failure with Error::not_now means the statement did not run (or was undone)
    // and no connection was free or it would have waited; run it the usual way.
    // The rows of a query stay in the quick try until Rows::end_quick_try().
    bool quick_tries() const { return pool_.quick_tries(); }
    MaybeError try_execute_now(std::string_view statement, const StatementOptions& options,
                               std::chrono::steady_clock::time_point until);
    Result<Rows> try_query_now(std::string_view statement, const StatementOptions& options,
                               std::chrono::steady_clock::time_point until);

    // Whether execute() may run the command in a group (write_groups.hpp): one
    // without a time limit that the driver allows.
    bool gathers(std::string_view statement, const StatementOptions& options) const;
    // Commands that have run in a group of two or more.
    std::uint64_t grouped_commands() const { return groups_.grouped(); }

    Pool& pool() { return pool_; }
    // Statements can run without blocking (async_statement.hpp).
    bool nonblocking() const { return pool_.nonblocking(); }

private:
    MaybeError execute_alone(std::string_view statement, const StatementOptions& options);

    Pool pool_;
    WriteGroups groups_{pool_};
};

}  // namespace velq::sql
