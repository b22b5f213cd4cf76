// The PostgreSQL driver against a real server (scripts/testdb.sh).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/sql/database.hpp"
#include "platform/sql/postgresql/postgresql_driver.hpp"
#include "sql/servers/server_support.hpp"

namespace velq::sql::testing {
namespace {

// Checks the driver against a live server by running SQL and comparing column names, type names,
// decoded values and error texts with literal expectations. The base fixture reads the server's
// settings from the environment, then opens one connection per test; the parameterized fixtures
// derive from it and add a case from a table. Statement tests go through that connection, while
// tests of time zones, refused logins and lost sessions build further drivers from the same
// settings. Settings must therefore be loaded before a driver is made, and a lock shared with
// other test processes is held throughout, becoming exclusive only for the restart test.
const char* const kPrefix = test::postgresql_prefix;

class PostgresTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so tests can use conn() without
    // checking that a connection exists.
    void SetUp() override {
        settings_ = ServerSettings::from_env(kPrefix);
        // options() dereferences settings_ without a check, so this has to stand before the first
        // call of driver().
        VELQ_REQUIRE_SERVER(settings_, kPrefix);
        // The driver is a temporary that is gone after this statement, so the connection has to
        // work without the driver that made it.
        auto connected = driver()->connect();
        ASSERT_TRUE(connected) << connected.error().message;
        connection_ = std::move(connected.value());
    }

    // Builds a fresh copy on each call, so a test can change one field without touching settings_.
    // The time zone keeps the default of Options, and the timestamptz expectations depend on the
    // resulting session zone.
    postgresql::Options options() const {
        postgresql::Options o;
        o.host = settings_->host;
        o.port = settings_->port;
        o.database = settings_->database;
        o.username = settings_->user;
        o.password = settings_->password;
        return o;
    }

    std::unique_ptr<Driver> driver(postgresql::Options o) const { return postgresql::make_driver(std::move(o)); }
    std::unique_ptr<Driver> driver() const { return driver(options()); }

    // Valid once SetUp has succeeded. The restart test replaces connection_, so a reference
    // obtained earlier must not be kept across that.
    Connection& conn() { return *connection_; }

    // Declared first and so destroyed last: connection_ is closed while the lock is still held.
    ServerLock lock_;
    std::optional<ServerSettings> settings_;
    std::unique_ptr<Connection> connection_;
};

// ---- type names and values ------------------------------------------------

struct TypeCase {
    // Becomes part of the GoogleTest test name, so it must be unique in the table and use only
    // letters, digits and underscores.
    std::string label;
    // Pasted unquoted between SELECT and AS v, so it must be a single SQL expression that brings
    // its own quotes and casts.
    std::string expression;
    std::string type_name;
    // Compared as a variant: the alternative must match as well as the content, so an integer has
    // to be std::int64_t and binary data Bytes rather than a string.
    Value value;
};

// GoogleTest prints a parameter through this operator; without it a failure would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& os, const TypeCase& c) { return os << c.label; }

// The fields are local wall-clock time and offset is seconds east of UTC. Noon UTC on a summer day
// in London is hour 13 with offset 3600. Years count through zero, so 44 BC is -43.
TimePoint at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int nanos = 0,
             int offset = 0) {
    return TimePoint{year, month, day, hour, minute, second, nanos, offset};
}

// Each table row is a test of its own with a new fixture, hence a new connection; session settings
// cannot leak from one case to the next.
class PostgresTypes : public PostgresTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(PostgresTypes, NameAndValue) {
    const TypeCase& c = GetParam();
    Table table = query_all(conn(), "SELECT " + c.expression + " AS v");
    // Fatal, because the next lines index the first column; the row count below is checked for the
    // same reason.
    ASSERT_EQ(table.columns.size(), 1u);
    EXPECT_EQ(table.columns[0].name, "v");
    EXPECT_EQ(table.columns[0].type_name, c.type_name);
    ASSERT_EQ(table.rows.size(), 1u);
    EXPECT_EQ(table.rows[0][0], c.value);
}

// Integers of every width arrive as 64-bit, and float4 uses 1.5 because that survives widening
// exactly. NUMERIC stays text, which keeps the trailing zero of 12.50. Infinite dates have no
// calendar fields and come as text too. A time without a date is placed on 1 January of year 0, so
// 24:00:00 becomes midnight on 2 January. Offsets are in seconds: -03:30 is -(3 * 3600 + 30 * 60)
// = -12600. Strings containing a zero byte need the explicit length, or they would end there.
const std::vector<TypeCase> kTypeCases = {
    {"bool_true", "true", "BOOL", true},
    {"bool_false", "false", "BOOL", false},
    {"int2", "(-12)::int2", "INT2", std::int64_t{-12}},
    {"int4", "2147483647", "INT4", std::int64_t{2147483647}},
    {"int8_count", "(SELECT count(*) FROM generate_series(1, 3))", "INT8", std::int64_t{3}},
    {"int8_min", "(-9223372036854775808)::int8", "INT8", std::int64_t{INT64_MIN}},
    {"float4", "1.5::float4", "FLOAT4", 1.5},
    {"float8_million", "1e6::float8", "FLOAT8", 1e6},
    {"float8_exact", "0.1::float8 + 0.2::float8", "FLOAT8", 0.1 + 0.2},
    {"float8_infinity", "'-Infinity'::float8", "FLOAT8", -HUGE_VAL},
    {"numeric", "12.50::numeric", "NUMERIC", std::string("12.50")},
    {"text", "'héllo'::text", "TEXT", std::string("héllo")},
    {"varchar", "'ab'::varchar(5)", "VARCHAR", std::string("ab")},
    {"bpchar", "'ab'::char(4)", "BPCHAR", std::string("ab  ")},
    {"char", "'x'::\"char\"", "CHAR", std::string("x")},
    {"name", "'n'::name", "NAME", std::string("n")},
    {"date", "'2024-02-29'::date", "DATE", at(2024, 2, 29)},
    {"date_bc", "'0044-03-15 BC'::date", "DATE", at(-43, 3, 15)},
    {"date_infinity", "'infinity'::date", "DATE", std::string("infinity")},
    {"date_five_digit_year", "'10000-01-02'::date", "DATE", at(10000, 1, 2)},
    {"timestamp", "'2024-01-15 10:30:00.123456'::timestamp", "TIMESTAMP", at(2024, 1, 15, 10, 30, 0, 123456000)},
    {"timestamp_whole_seconds", "'2024-01-15 10:30:05'::timestamp", "TIMESTAMP", at(2024, 1, 15, 10, 30, 5)},
    {"timestamp_five_digit_year", "'10000-01-01 00:00:00'::timestamp", "TIMESTAMP", at(10000, 1, 1)},
    {"timestamp_bc", "'0044-03-15 12:00:00 BC'::timestamp", "TIMESTAMP", at(-43, 3, 15, 12)},
    {"timestamp_minus_infinity", "'-infinity'::timestamp", "TIMESTAMP", std::string("-infinity")},
    // The connection's time zone is Europe/London: GMT in winter, BST in summer.
    {"timestamptz_winter", "'2024-01-15 12:00:00+00'::timestamptz", "TIMESTAMPTZ", at(2024, 1, 15, 12)},
    {"timestamptz_summer", "'2024-07-15 12:00:00.5+00'::timestamptz", "TIMESTAMPTZ",
     at(2024, 7, 15, 13, 0, 0, 500000000, 3600)},
    // Before railway time London ran on local mean time, 1 min 15 s behind UTC.
    {"timestamptz_seconds_offset", "'1840-01-01 12:00:00+00'::timestamptz", "TIMESTAMPTZ",
     at(1840, 1, 1, 11, 58, 45, 0, -75)},
    {"timestamptz_bc", "'0044-03-15 12:00:00+00 BC'::timestamptz", "TIMESTAMPTZ", at(-43, 3, 15, 11, 58, 45, 0, -75)},
    {"time", "'10:30:00.5'::time", "TIME", at(0, 1, 1, 10, 30, 0, 500000000)},
    {"time_end_of_day", "'24:00:00'::time", "TIME", at(0, 1, 2)},
    {"timetz", "'10:30:00-03:30'::timetz", "TIMETZ", at(0, 1, 1, 10, 30, 0, 0, -12600)},
    {"timetz_end_of_day", "'24:00:00+05'::timetz", "TIMETZ", at(0, 1, 2, 0, 0, 0, 0, 18000)},
    {"bytea_invalid_utf8", "'\\x00ff80c3'::bytea", "BYTEA", Bytes{std::string("\x00\xff\x80\xc3", 4)}},
    {"bytea_empty", "''::bytea", "BYTEA", Bytes{}},
    {"uuid", "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid", "UUID",
     std::string("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11")},
    {"json", "'{\"a\": [1, 2]}'::json", "JSON", std::string("{\"a\": [1, 2]}")},
    {"jsonb", "'{\"b\":1,  \"a\":2}'::jsonb", "JSONB", std::string("{\"a\": 2, \"b\": 1}")},
    {"interval", "'1 day 2 hours'::interval", "INTERVAL", std::string("1 day 02:00:00")},
    {"int4_array", "ARRAY[1, 2]::int4[]", "_INT4", std::string("{1,2}")},
    {"text_array", "ARRAY['a b', NULL]", "_TEXT", std::string("{\"a b\",NULL}")},
    {"null_int4", "NULL::int4", "INT4", Null{}},
    {"null_bool", "NULL::bool", "BOOL", Null{}},
    {"null_literal", "NULL", "TEXT", Null{}},
    {"empty_text", "''::text", "TEXT", std::string()},
    {"unknown_literal", "'x'", "TEXT", std::string("x")},
};

INSTANTIATE_TEST_SUITE_P(Builtin, PostgresTypes, ::testing::ValuesIn(kTypeCases),
                         [](const auto& info) { return info.param.label; });

// NaN is unequal even to itself, so it cannot be a row of kTypeCases, which compares with ==.
TEST_F(PostgresTest, FloatNotANumber) {
    Value value = query_value(conn(), "SELECT 'NaN'::float8");
    ASSERT_TRUE(std::holds_alternative<double>(value));
    EXPECT_TRUE(std::isnan(std::get<double>(value)));
}

TEST_F(PostgresTest, ByteaInTheOldEscapeFormat) {
    // execute() returns an optional error, so false means success.
    ASSERT_FALSE(conn().execute("SET bytea_output = 'escape'"));
    // The input is hex whatever the output format. The four bytes cover each form the escape
    // format writes: octal for 00 and ff, a doubled backslash for 5c, and a plain character for
    // 41.
    EXPECT_EQ(query_value(conn(), "SELECT '\\x00ff5c41'::bytea"), Value(Bytes{std::string("\x00\xff\\A", 4)}));
}

TEST_F(PostgresTest, UserDefinedTypesHaveNoName) {
    // A type in pg_temp disappears with the session, so nothing is left on the shared server and
    // reruns do not collide.
    ASSERT_FALSE(conn().execute("CREATE TYPE pg_temp.velq_mood AS ENUM ('happy', 'sad')"));
    Table table = query_all(conn(), "SELECT 'sad'::pg_temp.velq_mood AS m, ARRAY['happy'::pg_temp.velq_mood] AS a");
    ASSERT_EQ(table.columns.size(), 2u);
    // The server assigns such a type its id on creation, so there is no fixed id to map to a name.
    // The array type gets its own id and is unnamed as well; values still arrive as text.
    EXPECT_EQ(table.columns[0].type_name, "");
    EXPECT_EQ(table.columns[1].type_name, "");
    ASSERT_EQ(table.rows.size(), 1u);
    EXPECT_EQ(table.rows[0][0], Value(std::string("sad")));
    EXPECT_EQ(table.rows[0][1], Value(std::string("{happy}")));
}

TEST_F(PostgresTest, TimeZoneComesFromTheOptions) {
    postgresql::Options o = options();
    o.time_zone = "Asia/Kolkata";
    auto connected = driver(o)->connect();
    ASSERT_TRUE(connected) << connected.error().message;
    // Kolkata is 5 h 30 min ahead: 12:00 UTC reads 17:30, and the offset is 5 * 3600 + 30 * 60 =
    // 19800 seconds.
    EXPECT_EQ(query_value(*connected.value(), "SELECT '2024-01-15 12:00:00+00'::timestamptz"),
              Value(at(2024, 1, 15, 17, 30, 0, 0, 19800)));
}

// ---- result shapes --------------------------------------------------------

TEST_F(PostgresTest, DuplicateColumnNamesAreKept) {
    Table table = query_all(conn(), "SELECT 1 AS a, 'x' AS a");
    ASSERT_EQ(table.columns.size(), 2u);
    EXPECT_EQ(table.columns[0].name, "a");
    EXPECT_EQ(table.columns[1].name, "a");
    ASSERT_EQ(table.rows.size(), 1u);
    // Values are held by position, not by name, so the second "a" does not overwrite the first.
    EXPECT_EQ(table.rows[0], (std::vector<Value>{std::int64_t{1}, std::string("x")}));
}

TEST_F(PostgresTest, EmptyResultHasColumnsAndNoRows) {
    Table table = query_all(conn(), "SELECT 1 AS a WHERE false");
    ASSERT_EQ(table.columns.size(), 1u);
    // With no row to look at, the type can only come from the column description.
    EXPECT_EQ(table.columns[0].type_name, "INT4");
    EXPECT_TRUE(table.rows.empty());
    EXPECT_FALSE(table.error);
}

TEST_F(PostgresTest, RowsWithoutColumns) {
    // PostgreSQL allows an empty select list. The rows still count although they carry no values,
    // so the row count cannot be derived from the columns.
    Table table = query_all(conn(), "SELECT FROM generate_series(1, 3)");
    EXPECT_TRUE(table.columns.empty());
    EXPECT_EQ(table.rows.size(), 3u);
}

TEST_F(PostgresTest, ManyRowsInOrder) {
    Table table = query_all(conn(), "SELECT i, i::text FROM generate_series(1, 1000) AS i");
    ASSERT_EQ(table.rows.size(), 1000u);
    EXPECT_EQ(table.rows[999][0], Value(std::int64_t{1000}));
    EXPECT_EQ(table.rows[999][1], Value(std::string("1000")));
}

TEST_F(PostgresTest, QueryReturnsTheFirstResultWithRows) {
    // SET yields no rows and is passed over, the first SELECT is returned, and the second is
    // dropped without an error.
    Table table = query_all(conn(), "SET application_name = 'velq'; SELECT 1 AS a; SELECT 2 AS b");
    ASSERT_EQ(table.columns.size(), 1u);
    EXPECT_EQ(table.columns[0].name, "a");
    ASSERT_EQ(table.rows.size(), 1u);
    EXPECT_EQ(table.rows[0][0], Value(std::int64_t{1}));
    EXPECT_FALSE(table.error);
}

TEST_F(PostgresTest, QueryReportsALaterFailureOnceTheRowsAreRead) {
    // The query itself succeeds because a result with rows precedes the failure; the error appears
    // only in table.error, after the row has been read.
    Table table = query_all(conn(), "SET application_name = 'velq'; SELECT 1 AS a; SELECT 2 AS b; SELECT 1/0");
    ASSERT_EQ(table.columns.size(), 1u);
    EXPECT_EQ(table.columns[0].name, "a");
    ASSERT_EQ(table.rows.size(), 1u);
    EXPECT_EQ(table.rows[0][0], Value(std::int64_t{1}));
    ASSERT_TRUE(table.error);
    EXPECT_EQ(table.error->message, "pq: division by zero");
    // The later results were drained: the connection takes the next statement.
    EXPECT_TRUE(conn().usable());
    EXPECT_EQ(query_value(conn(), "SELECT 7"), Value(std::int64_t{7}));
}

TEST_F(PostgresTest, QueryOfACommandGivesNoColumnsAndNoRows) {
    Table table = query_all(conn(), "SET application_name = 'x'");
    EXPECT_TRUE(table.columns.empty());
    EXPECT_TRUE(table.rows.empty());
}

// ---- statements and errors ------------------------------------------------

TEST_F(PostgresTest, MultiStatementExecuteRunsEveryStatement) {
    // The SELECT in the middle produces rows nobody reads, and they must not stop the UPDATE after
    // it. The rows 1 and 2 become 2 and 3, which gives the sum 5.
    ASSERT_FALSE(conn().execute(
        "CREATE TEMP TABLE t (x int); INSERT INTO t VALUES (1), (2); SELECT * FROM t; UPDATE t SET x = x + 1"));
    EXPECT_EQ(query_value(conn(), "SELECT sum(x) FROM t"), Value(std::int64_t{5}));
}

struct ErrorCase {
    std::string label;
    // Run twice on one connection, by execute() and then by query(), so it must fail the same way
    // both times.
    std::string statement;
    // The whole text, compared exactly, including the "pq: " prefix that is not part of the
    // server's own message.
    std::string message;
};

std::ostream& operator<<(std::ostream& os, const ErrorCase& c) { return os << c.label; }

class PostgresErrors : public PostgresTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(PostgresErrors, ExecuteAndQueryReportTheServerMessage) {
    const ErrorCase& c = GetParam();
    MaybeError executed = conn().execute(c.statement);
    ASSERT_TRUE(executed);
    EXPECT_EQ(executed->message, c.message);
    // The server refused the statement but the session lives on, so this must not look like a lost
    // connection that justifies trying again elsewhere.
    EXPECT_FALSE(executed->bad_connection);

    auto queried = conn().query(c.statement);
    ASSERT_FALSE(queried);
    EXPECT_EQ(queried.error().message, c.message);
    EXPECT_FALSE(queried.error().bad_connection);

    // Nothing is left pending on the connection.
    EXPECT_TRUE(conn().usable());
    EXPECT_EQ(query_value(conn(), "SELECT 7"), Value(std::int64_t{7}));
}

// The statements of one string share an implicit transaction, so the failed COPY also undoes
// CREATE TEMP TABLE c and the second run does not find the table already there. The NUL case is
// built by concatenation because a plain literal would end at the zero byte; cut off there,
// "SELECT 1" would succeed.
INSTANTIATE_TEST_SUITE_P(
    Server, PostgresErrors,
    ::testing::Values(
        ErrorCase{"missing_table", "SELECT * FROM nope", "pq: relation \"nope\" does not exist"},
        ErrorCase{"syntax", "SELEC 1", "pq: syntax error at or near \"SELEC\""},
        ErrorCase{"division", "SELECT 1/0", "pq: division by zero"},
        // The first error wins; the statements after it never run.
        ErrorCase{"second_of_three", "SET application_name = 'x'; SELECT * FROM nope; SELECT 1/0",
                  "pq: relation \"nope\" does not exist"},
        ErrorCase{"copy_from_stdin", "COPY (SELECT 1) TO STDOUT; CREATE TEMP TABLE c (x int); COPY c FROM STDIN",
                  "pq: COPY from stdin failed: COPY FROM STDIN is not supported"},
        ErrorCase{"nul_byte", std::string("SELECT 1") + '\0' + "; DROP TABLE x", "pq: the statement contains a NUL byte"}),
    [](const auto& info) { return info.param.label; });

TEST_F(PostgresTest, NoticesAreNotErrors) {
    // Dropping a missing table with IF EXISTS succeeds but makes the server send a notice, which
    // must not be taken for a failure.
    EXPECT_FALSE(conn().execute("DROP TABLE IF EXISTS velq_nothing_here"));
    EXPECT_TRUE(conn().usable());
}

// ---- connecting -----------------------------------------------------------

TEST_F(PostgresTest, PasswordWithSeparatorCharacters) {
    // testdb.sh chooses such a password; connecting in SetUp already used it.
    for (char c : std::string(" '@/:?")) {
        // Space and quote have meaning in a key=value connection string, the others in a
        // connection URI, so a password containing them shows that it is passed on unaltered.
        EXPECT_NE(settings_->password.find(c), std::string::npos) << "password lacks '" << c << "'";
    }
    EXPECT_EQ(query_value(conn(), "SELECT current_user"), Value(settings_->user));
}

struct ConnectCase {
    std::string label;
    // Applied to a fresh copy of working options, so the one changed field is what makes the
    // connect fail.
    std::function<void(postgresql::Options&)> change;
    // Only a part of the message, since the client library adds details such as host and port that
    // vary between setups.
    std::string message_part;
};

std::ostream& operator<<(std::ostream& os, const ConnectCase& c) { return os << c.label; }

class PostgresConnectErrors : public PostgresTest, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(PostgresConnectErrors, AreErrorsWithTheClientText) {
    postgresql::Options o = options();
    GetParam().change(o);
    auto connected = driver(o)->connect();
    ASSERT_FALSE(connected);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(connected.error().message.rfind("pq: ", 0), 0u) << connected.error().message;
    EXPECT_NE(connected.error().message.find(GetParam().message_part), std::string::npos)
        << connected.error().message;
    // The client library ends its connection messages with a newline, which should not reach the
    // caller.
    EXPECT_NE(connected.error().message.back(), '\n');
}

// The name "dbname=postgres" matters because the client library can expand a database name
// containing "=" as a connection string; the expected error shows it was taken literally. The bad
// port number is rejected by the client before any server is contacted.
INSTANTIATE_TEST_SUITE_P(
    Client, PostgresConnectErrors,
    ::testing::Values(
        ConnectCase{"wrong_password", [](auto& o) { o.password += "x"; }, "password authentication failed"},
        ConnectCase{"unknown_database", [](auto& o) { o.database = "velq nope"; },
                    "database \"velq nope\" does not exist"},
        ConnectCase{"database_is_not_a_conninfo", [](auto& o) { o.database = "dbname=postgres"; },
                    "database \"dbname=postgres\" does not exist"},
        ConnectCase{"port_not_a_number", [](auto& o) { o.port = "54x"; }, "invalid integer value \"54x\""},
        ConnectCase{"nothing_listening", [](auto& o) { o.port = "1"; }, "Connection refused"}),
    [](const auto& info) { return info.param.label; });

// ---- broken connections ---------------------------------------------------

TEST_F(PostgresTest, TerminatedSessionIsNotUsable) {
    // Asked for now, because the session cannot answer once it has been ended.
    const Value pid = query_value(conn(), "SELECT pg_backend_pid()");
    ASSERT_TRUE(std::holds_alternative<std::int64_t>(pid));
    ASSERT_TRUE(conn().usable());

    auto other = driver()->connect();
    ASSERT_TRUE(other) << other.error().message;
    ASSERT_FALSE(other.value()->execute("SELECT pg_terminate_backend(" + std::to_string(std::get<std::int64_t>(pid)) +
                                        ")"));

    // Ending a backend only sends it a signal, so the connection may still look usable for a
    // moment; hence the polling.
    EXPECT_TRUE(eventually([&] { return !conn().usable(); }));
    // Still a value, not a crash, and the pool may try the statement elsewhere.
    MaybeError failure = conn().execute("SELECT 1");
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->bad_connection);
}

TEST_F(PostgresTest, RestartMakesIdleConnectionsUnusable) {
    const std::string pg_ctl = env_value("VELQ_TEST_PG_CTL");
    if (pg_ctl.empty()) GTEST_SKIP() << "VELQ_TEST_PG_CTL is not set";
    // Tests in other processes wait while the shared server restarts.
    lock_.make_exclusive();
    // The shared lock is let go of while the exclusive one is waited for, so
    // another test may have restarted the server meanwhile: connect again.
    auto connected = driver()->connect();
    ASSERT_TRUE(connected) << connected.error().message;
    connection_ = std::move(connected.value());

    // Has a pool of its own, so the restart hits two idle connections: the fixture's and the
    // pooled one.
    Database db(driver(), PoolOptions{});
    {
        auto before = db.query("SELECT 1");
        ASSERT_TRUE(before) << before.error().message;
    }  // closing the rows gives the connection back to the pool
    // Ensures the query after the restart meets a connection opened before it. With an empty pool
    // it would simply connect, and the test would prove nothing.
    ASSERT_EQ(db.pool().idle_count(), 1u);
    ASSERT_TRUE(conn().usable());

    // Fast mode disconnects open sessions instead of waiting for them to finish, which matters as
    // this test itself holds two.
    ASSERT_EQ(std::system((pg_ctl + " restart -m fast >/dev/null").c_str()), 0);

    // No polling here: the old server process has stopped by the time the restart command
    // succeeds, so its sessions are already closed.
    EXPECT_FALSE(conn().usable());
    // The pool finds its idle connection broken and connects anew.
    auto after = db.query("SELECT 1");
    ASSERT_TRUE(after) << after.error().message;
    ASSERT_TRUE(after.value().next());
    EXPECT_EQ(after.value().row()[0], Value(std::int64_t{1}));
}

}  // namespace
}  // namespace velq::sql::testing
