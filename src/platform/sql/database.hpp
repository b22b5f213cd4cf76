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

    MaybeError execute(std::string_view statement);
    Result<Rows> query(std::string_view statement);

    Pool& pool() { return pool_; }

private:
    Pool pool_;
};

}  // namespace velq::sql
