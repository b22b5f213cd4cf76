// Statements with bound parameters and time limits on one connection of each
// server: prepared statements do not outlive their use, and a time limit does
// not outlive the connection's reset.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/sql/mysql/mysql_driver.hpp"
#include "platform/sql/postgresql/postgresql_driver.hpp"
#include "sql/servers/server_support.hpp"

namespace velq::sql::testing {
namespace {

std::unique_ptr<Connection> connect_to(const char* prefix, ServerLock&) {
    auto settings = ServerSettings::from_env(prefix);
    if (!settings) return nullptr;
    std::unique_ptr<Driver> driver;
    if (std::string(prefix) == test::postgresql_prefix) {
        postgresql::Options o;
        o.host = settings->host;
        o.port = settings->port;
        o.database = settings->database;
        o.username = settings->user;
        o.password = settings->password;
        driver = postgresql::make_driver(std::move(o));
    } else {
        driver = mysql::make_driver({settings->host, settings->port, settings->database, settings->user,
                                     settings->password});
    }
    auto connected = driver->connect();
    if (!connected) ADD_FAILURE() << connected.error().message;
    return connected ? std::move(connected.value()) : nullptr;
}

// The session's count of a MariaDB status variable.
long session_status(Connection& connection, const std::string& name) {
    Table table = query_all(connection, "SHOW SESSION STATUS LIKE '" + name + "'");
    if (table.rows.size() != 1) {
        ADD_FAILURE() << "no status " << name;
        return -1;
    }
    return std::stol(std::get<std::string>(table.rows[0][1]));
}

TEST(MysqlBoundStatements, AreClosedOnTheServerWhateverTheirEnd) {
    ServerLock lock;
    VELQ_REQUIRE_SERVER(ServerSettings::from_env(test::mariadb_prefix), test::mariadb_prefix);
    auto connection = connect_to(test::mariadb_prefix, lock);
    ASSERT_TRUE(connection);
    const long prepared_before = session_status(*connection, "Com_stmt_prepare");
    const long closed_before = session_status(*connection, "Com_stmt_close");

    const Params one{std::int64_t{1}};
    {  // rows left unread
        auto rows = connection->query_bound("SELECT seq FROM seq_1_to_10000 WHERE seq >= ?", one);
        ASSERT_TRUE(rows) << rows.error().message;
        ASSERT_TRUE(rows.value()->advance());
    }
    // A command that yields rows, one that fails as it runs, one whose values do not fit.
    EXPECT_FALSE(connection->execute_bound("SELECT seq FROM seq_1_to_10000 WHERE seq >= ?", one));
    EXPECT_TRUE(connection->execute_bound("SELECT (SELECT seq FROM seq_1_to_3 WHERE seq > ?)", one));
    EXPECT_TRUE(connection->execute_bound("SELECT ?, ?", one));

    // The server holds none of the statements, and the connection serves on.
    const long prepared = session_status(*connection, "Com_stmt_prepare") - prepared_before;
    const long closed = session_status(*connection, "Com_stmt_close") - closed_before;
    EXPECT_EQ(prepared, 4);
    EXPECT_EQ(closed, prepared);
    EXPECT_TRUE(connection->execute_bound("SELECT 1 FROM no_such_table_anywhere WHERE 1 = ?", one));
    EXPECT_EQ(query_value(*connection, "SELECT 42"), Value(std::string("42")));
}

struct LimitCase {
    const char* name;
    const char* prefix;
    std::string probe;  // the session's time limit
    std::string limited;  // what it shows with a limit of 1,500 ms
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class TimeLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(TimeLimit, IsGoneAfterTheReset) {
    const LimitCase& c = GetParam();
    ServerLock lock;
    VELQ_REQUIRE_SERVER(ServerSettings::from_env(c.prefix), c.prefix);
    auto connection = connect_to(c.prefix, lock);
    ASSERT_TRUE(connection);
    const Value fresh = query_value(*connection, c.probe);
    ASSERT_FALSE(connection->limit_time(std::chrono::milliseconds(1500)));
    EXPECT_EQ(query_value(*connection, c.probe), Value(c.limited));
    ASSERT_TRUE(connection->reset());
    ASSERT_TRUE(connection->usable());
    EXPECT_EQ(query_value(*connection, c.probe), fresh);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, TimeLimit,
    ::testing::Values(LimitCase{"PostgreSQL", test::postgresql_prefix, "SHOW statement_timeout", "1500ms"},
                      LimitCase{"MariaDB", test::mariadb_prefix, "SELECT @@max_statement_time", "1.500000"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velq::sql::testing
