#pragma once
// The SQLite driver tests' own helper, over the shared test support: a database
// on a file of a scratch directory.

#include <memory>
#include <string>

#include "platform/sql/database.hpp"
#include "platform/sql/sqlite/sqlite_driver.hpp"
#include "support/sql_results.hpp"
#include "support/temp_dir.hpp"

namespace velq::sql::testing {

using velq::test::column_names;
using velq::test::column_types;
using velq::test::query_all;
using velq::test::read_all;
using velq::test::Table;
using velq::test::TempDir;

inline std::unique_ptr<Database> open_sqlite(std::string text, PoolOptions pool = {}, int busy_timeout_ms = 5000) {
    return std::make_unique<Database>(sqlite::make_driver({std::move(text), busy_timeout_ms}), pool);
}

// The same, opened for reading only.
inline std::unique_ptr<Database> open_sqlite_reader(std::string text, PoolOptions pool = {}, int busy_timeout_ms = 5000) {
    return std::make_unique<Database>(sqlite::make_driver({std::move(text), busy_timeout_ms, true}), pool);
}

// The single value of a query that yields one row of one column.
inline Value single_value(Database& db, std::string_view statement) { return velq::test::query_value(db, statement); }

}  // namespace velq::sql::testing
