#pragma once
// The shared database handle: statements over the pool, each on a connection of
// its own, tried again on another connection when the first proved broken before
// the statement reached the server. Safe for concurrent use.

#include <memory>
#include <string_view>

#include "platform/sql/driver.hpp"
#include "platform/sql/pool.hpp"
#include "platform/sql/rows.hpp"

namespace velq::sql {

class Database {
public:
    Database(std::unique_ptr<Driver> driver, PoolOptions options);

    // With `params`, the statement runs alone with its placeholders bound to them
    // (Connection::execute_bound and query_bound).
    MaybeError execute(std::string_view statement, const Params* params = nullptr);
    Result<Rows> query(std::string_view statement, const Params* params = nullptr);

    Pool& pool() { return pool_; }

private:
    Pool pool_;
};

}  // namespace velq::sql
