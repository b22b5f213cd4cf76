#pragma once
// The driver tests against real PostgreSQL and MariaDB servers (scripts/testdb.sh),
// with the shared test support brought into their namespace.

#include "support/sql_results.hpp"
#include "support/test_servers.hpp"

namespace velq::sql::testing {

using test::env_value;
using test::eventually;
using test::expect_failure_begins;
using test::first_column_text;
using test::query_all;
using test::query_value;
using test::read_all;
using test::read_stepwise;
using test::ServerLock;
using test::ServerSettings;
using test::step_through;
using test::Table;

}  // namespace velq::sql::testing
