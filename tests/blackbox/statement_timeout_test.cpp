// Statement time limits: DB_STATEMENT_TIMEOUT and the request's `timeout_ms`,
// enforced by each database; a stopped statement leaves its pooled connection
// usable and without the request's limit.

#include <gtest/gtest.h>

#include <string>

#include "support/databases.hpp"
#include "support/shared_server.hpp"
#include "support/velq_process.hpp"
#include "support/velq_server.hpp"

namespace velq::test {
namespace {

// Each test sends a statement to a running server over HTTP and compares the whole reply body with
// an expected envelope. A limit shows in one of three ways: the database's own error text from a
// stopped statement, the session's limit read back through a query, or a follow-up statement that
// succeeds. Follow-ups after a stopped statement depend on a pool of one connection, because with
// more they could land on a session that never had the limit. The bad-setting tests instead start
// the process directly and expect it to exit.
std::optional<HttpResponse> limited(VelqServer& server, const std::string& statement, const std::string& timeout,
                                    const std::string& params = "") {
    std::string target = "/query?sql=" + url_encode(statement) + "&timeout_ms=" + url_encode(timeout);
    // Empty `params` leaves the parameter out of the URL altogether, so the statement is sent
    // without bound values.
    if (!params.empty()) target += "&params=" + url_encode(params);
    return server.authorized("GET", target);
}

// ---- settings and request values ----------------------------------------------

struct BadSettingCase {
    const char* name;
    const char* value;
};
void PrintTo(const BadSettingCase& c, std::ostream* os) { *os << c.name; }

class BadStatementTimeoutSetting : public ::testing::TestWithParam<BadSettingCase> {};

TEST_P(BadStatementTimeoutSetting, StopsStartUp) {
    TempDir dir;
    VelqProcess velq;
    velq.start({{"SERVER_HOST", "127.0.0.1"}, {"SERVER_PORT", "1"}, {"API_KEYS", "k"}, {"DB_DRIVER", "sqlite"},
                {"DB_DATABASE", "velq.db"}, {"DB_STATEMENT_TIMEOUT", GetParam().value}},
               dir.path());
    // An empty status means the process had not exited, which here is the failure: a bad value
    // must end start-up, not be replaced by a default.
    auto status = velq.wait_exit();
    ASSERT_TRUE(status.has_value()) << "velq kept running";
    EXPECT_EQ(*status, 2);
    // The newline is part of the searched text, so the message has to end right after the upper
    // bound.
    EXPECT_NE(velq.log().find("panic: Environment variable DB_STATEMENT_TIMEOUT must be a whole number of "
                              "milliseconds from 0 to 86400000\n"),
              std::string::npos)
        << velq.log();
}

// The upper bound is one day: 24 * 60 * 60 * 1000 = 86400000, so "OverADay" is one past it. "Huge"
// does not fit in 64 bits and must be refused, not wrapped into range. "Blank" has a leading space
// before an otherwise valid number.
INSTANTIATE_TEST_SUITE_P(
    Values, BadStatementTimeoutSetting,
    ::testing::Values(BadSettingCase{"Negative", "-1"}, BadSettingCase{"Fraction", "1.5"},
                      BadSettingCase{"Letters", "5s"}, BadSettingCase{"Blank", " 5"},
                      BadSettingCase{"OverADay", "86400001"}, BadSettingCase{"Huge", "99999999999999999999"}),
    [](const auto& info) { return info.param.name; });

class TimeoutParameter : public SharedServer<TimeoutParameter, ::testing::TestWithParam<const char*>> {
public:
    static Environment environment() { return {}; }
};

TEST_P(TimeoutParameter, RefusesWhatIsNotAPositiveWholeNumberUpToADay) {
    auto response = limited(*server, "SELECT 1 AS v", GetParam());
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body,
              error_body("'timeout_ms' must be a whole number of milliseconds from 1 to 86400000"));
}

// "0" is refused here although DB_STATEMENT_TIMEOUT accepts it. "1e3" is refused too, even though
// it would be 1000 in exponent notation.
INSTANTIATE_TEST_SUITE_P(Values, TimeoutParameter,
                         ::testing::Values("0", "-5", "1.5", "1e3", "abc", "86400001", " 100"));

// Both ends of the accepted range, each with a server of its own because the setting comes from
// the process environment.
TEST(StatementTimeoutSetting, AtTheLimitsStartsAndServes) {
    for (const char* value : {"0", "86400000"}) {
        VelqServer server(Environment{{"DB_STATEMENT_TIMEOUT", value}});
        ASSERT_TRUE(server.started()) << server.process().log();
        auto response = server.query("SELECT 1 AS v");
        ASSERT_TRUE(response);
        EXPECT_EQ(response->body, success_rows(R"([{"v":"1"}])"));
    }
}

// ---- SQLite ---------------------------------------------------------------------

std::string sqlite_count_to(const std::string& last) {
    // The recursion adds n + 1 while n < last, so it yields exactly the rows 1 to last: with last
    // = 3 it gives 1, 2, 3 and the count is 3. The work grows with `last`, which makes the running
    // time adjustable.
    return "SELECT count(*) AS n FROM (WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < " +
           last + ") SELECT n FROM c)";
}
const std::string sqlite_count_far = sqlite_count_to("1000000000");

class SqliteTimeout : public SharedServer<SqliteTimeout> {
public:
    // One connection, so the statement after a stopped one runs on the same.
    static Environment environment() { return {{"DB_POOL_SIZE", "1"}}; }
};

TEST_F(SqliteTimeout, StopsAQueryAndTheConnectionServesOnWithoutTheLimit) {
    auto stopped = limited(*server, sqlite_count_far, "200");
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->body, error_body("interrupted (9)"));
    // A statement of some length afterwards runs to its end.
    auto next = server->query(sqlite_count_to("3000000"));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, success_rows(R"([{"n":"3000000"}])"));
}

TEST_F(SqliteTimeout, AWriteStoppedHalfWayIsRolledBack) {
    run("CREATE TABLE filled (n INTEGER)");
    auto stopped = limited(*server,
                           "INSERT INTO filled WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c "
                           "WHERE n < 1000000000) SELECT n FROM c",
                           "200");
    ASSERT_TRUE(stopped);
    // Error replies to commands end with a newline, while those to row-returning queries do not;
    // the PostgreSQL and MariaDB tests below expect the same difference.
    EXPECT_EQ(stopped->body, error_body("interrupted (9)") + "\n");
    auto count = server->query("SELECT count(*) AS n FROM filled");
    ASSERT_TRUE(count);
    // Zero rows means that whatever was inserted before the interruption was undone, not kept as a
    // partial result.
    EXPECT_EQ(count->body, success_rows(R"([{"n":"0"}])"));
    // One more write checks that the stopped insert left the connection able to write.
    run("INSERT INTO filled VALUES (1)");
}

TEST(SqliteStatementTimeout, TheSettingStopsStatementsAndARequestCannotRaiseIt) {
    VelqServer server(Environment{{"DB_STATEMENT_TIMEOUT", "200"}});
    ASSERT_TRUE(server.started()) << server.process().log();
    for (const std::string timeout : {"", "86400000"}) {
        // The empty string stands for a request without `timeout_ms`, which takes the plain query
        // path. In the other round the request asks for 86400000 against a setting of 200, and the
        // lower value must win.
        auto stopped = timeout.empty() ? server.query(sqlite_count_far) : limited(server, sqlite_count_far, timeout);
        ASSERT_TRUE(stopped);
        EXPECT_EQ(stopped->body, error_body("interrupted (9)")) << timeout;
    }
}

// ---- PostgreSQL ------------------------------------------------------------------

class PostgresqlTimeout : public SharedDatabaseServer<PostgresqlTimeout> {
public:
    static constexpr const char* prefix = postgresql_prefix;
    static std::optional<ServerDatabase> database_server() { return postgresql_server(); }
    static Environment environment(const ServerDatabase& database) {
        Environment environment = database.environment();
        environment["DB_POOL_SIZE"] = "1";
        // 60000 ms is far above the request limits that stop statements here, and PostgreSQL
        // displays it as "1min", which the tests below look for.
        environment["DB_STATEMENT_TIMEOUT"] = "60000";
        return environment;
    }
};

const std::string pg_timed_out = error_body("pq: canceling statement due to statement timeout");

TEST_F(PostgresqlTimeout, StopsAQueryAndTheConnectionServesOnWithTheConfiguredLimit) {
    auto stopped = limited(*server, "SELECT pg_sleep(5)", "200");
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->body, pg_timed_out);
    // The pool has one connection, so this reads the session that was just stopped. "1min" shows
    // the configured limit was put back, neither left at 200 ms nor cleared to 0.
    auto setting = server->query("SELECT current_setting('statement_timeout') AS t");
    ASSERT_TRUE(setting);
    EXPECT_EQ(setting->body, success_rows(R"([{"t":"1min"}])"));
}

TEST_F(PostgresqlTimeout, StopsACommandAndBoundStatements) {
    // A DO block returns no rows, so this covers the command path; the `$1` statement below covers
    // bound parameters.
    auto command = limited(*server, "DO $$ BEGIN PERFORM pg_sleep(5); END $$", "200");
    ASSERT_TRUE(command);
    EXPECT_EQ(command->body, pg_timed_out + "\n");
    auto bound = limited(*server, "SELECT pg_sleep($1)", "200", "[5]");
    ASSERT_TRUE(bound);
    EXPECT_EQ(bound->body, pg_timed_out);
}

TEST_F(PostgresqlTimeout, ARequestLowersTheLimitButNeverRaisesIt) {
    // The smaller of request and setting applies, tested one millisecond either side of 60000:
    // 59999 is used as given, 60001 falls back to "1min". PostgreSQL prints 59999 in ms because it
    // is not a whole number of seconds.
    for (const auto& [timeout, expected] : std::vector<std::pair<std::string, std::string>>{
             {"100", "100ms"}, {"59999", "59999ms"}, {"60001", "1min"}, {"86400000", "1min"}}) {
        auto setting = limited(*server, "SELECT current_setting('statement_timeout') AS t", timeout);
        ASSERT_TRUE(setting);
        EXPECT_EQ(setting->body, success_rows(R"([{"t":")" + expected + R"("}])")) << timeout;
    }
}

// ---- MariaDB -----------------------------------------------------------------------

class MysqlTimeout : public SharedDatabaseServer<MysqlTimeout> {
public:
    static constexpr const char* prefix = mariadb_prefix;
    static std::optional<ServerDatabase> database_server() { return mariadb_server(); }
    static Environment environment(const ServerDatabase& database) {
        Environment environment = database.environment();
        // No DB_STATEMENT_TIMEOUT is added here, and the test below expects the session to return
        // to 0, which means no limit in MariaDB.
        environment["DB_POOL_SIZE"] = "1";
        return environment;
    }
};

// A trillion pairs: long enough to be stopped (MariaDB checks the limit as it goes;
// SLEEP() is not used, since some versions end it early with 1 instead of an error).
constexpr const char* mysql_pairs = "FROM seq_1_to_1000000 AS a JOIN seq_1_to_1000000 AS b ON a.seq + b.seq = ";
// Both sequences start at 1, so the smallest sum is 2 and no pair ever matches 0: the join finds
// nothing and has to keep looking.
const std::string mysql_count_far = std::string("SELECT count(*) AS n ") + mysql_pairs + "0";
const std::string mysql_timed_out = error_body("Error 1969: Query execution was interrupted (max_statement_time exceeded)");

TEST_F(MysqlTimeout, StopsAQueryAndTheConnectionServesOnWithoutTheLimit) {
    auto stopped = limited(*server, mysql_count_far, "200");
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->body, mysql_timed_out);
    auto setting = server->query("SELECT @@max_statement_time AS t");
    ASSERT_TRUE(setting);
    EXPECT_EQ(setting->body, success_rows(R"([{"t":"0.000000"}])"));
}

TEST_F(MysqlTimeout, StopsBoundStatementsAndCommands) {
    // The same endless search, with the 0 supplied as a bound value.
    auto bound = limited(*server, std::string("SELECT count(*) AS n ") + mysql_pairs + "?", "200", "[0]");
    ASSERT_TRUE(bound);
    EXPECT_EQ(bound->body, mysql_timed_out);
    const std::string table = table_name();
    run("CREATE TABLE " + table + " (n BIGINT)");
    // The first rows are found at once: the statement is stopped after writing them.
    auto command = limited(*server, "INSERT INTO " + table + " SELECT a.seq " + mysql_pairs + "3", "200");
    ASSERT_TRUE(command);
    EXPECT_EQ(command->body, mysql_timed_out + "\n");
    auto count = server->query("SELECT count(*) AS n FROM " + table);
    // The table is dropped before the count is checked, so a missing reply to the count does not
    // leave it behind on the database server.
    run("DROP TABLE " + table);
    ASSERT_TRUE(count);
    EXPECT_EQ(count->body, success_rows(R"([{"n":"0"}])"));
}

TEST_F(MysqlTimeout, ARequestLimitIsInSeconds) {
    // 1234 ms is 1.234 s, and MariaDB shows six decimals. A value that is not a whole number of
    // seconds would reveal rounding, which would read back as 1.000000.
    auto setting = limited(*server, "SELECT @@max_statement_time AS t", "1234");
    ASSERT_TRUE(setting);
    EXPECT_EQ(setting->body, success_rows(R"([{"t":"1.234000"}])"));
}

}  // namespace
}  // namespace velq::test
