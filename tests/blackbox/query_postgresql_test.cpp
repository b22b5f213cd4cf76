// /query on the test PostgreSQL server: value forms by type name, shapes,
// statement kinds and error texts, a server restart under a running service.

#include <gtest/gtest.h>

#include <charconv>
#include <regex>
#include <tuple>
#include <vector>

#include "platform/sql/convert/float_text.hpp"
#include "support/shared_server.hpp"
#include "support/databases.hpp"
#include "support/velq_server.hpp"

namespace velq::test {
namespace {

// Sends SQL text to the /query endpoint of a running service backed by PostgreSQL and compares the
// reply body with the expected JSON, JSONP or plain text. Tests built on this fixture use its
// server, with the cases of a Values list reaching one test body through GetParam. The tests of
// pool size, SSL mode and restart start a VelqServer of their own, because they need other
// settings or break its connections. Tests that create a table or type run setup, statements and
// drop in that order and assert only afterwards, since a failed ASSERT leaves the test at once and
// would skip the drop.
class PostgresqlQuery : public SharedDatabaseServer<PostgresqlQuery> {
public:
    static constexpr const char* prefix = postgresql_prefix;
    static std::optional<ServerDatabase> database_server() { return postgresql_server(); }
    static Environment environment(const ServerDatabase& database) {
        Environment environment = database.environment();
        // DebugLinesShowTheDataMap reads the statement and its data map from the service's log, so
        // it depends on this setting. The word must be lower case: the SQLite tests expect "Yes"
        // to log nothing.
        environment["DEBUG"] = "yes";
        return environment;
    }
};

// ---- values by type name ------------------------------------------------------

struct ValueCase {
    // Becomes the last part of the generated test name, so it must be unique in its list and hold
    // only characters that GoogleTest accepts in names.
    const char* name;
    const char* expression;
    // The raw JSON value, its quotes included: 1 and "1" are different expectations here, and
    // telling them apart is much of what these cases are for.
    std::string json;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// failure output. Without it the struct would be shown as raw bytes.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

// The fixture is not itself parameterised, so the parameter interface is mixed in beside it. That
// lets TEST_F tests and several parameterised suites build on the same base.
class PostgresqlValues : public PostgresqlQuery, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(PostgresqlValues, ComeBackInTheFormOfTheirType) {
    const ValueCase& c = GetParam();
    auto response = server->query(std::string("SELECT ") + c.expression + " AS v");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    // The value is spliced unquoted into a one-row list, so the Int2IsText case becomes
    // [{"v":"2"}] and the Int4Literal case [{"v":1}].
    EXPECT_EQ(response->body, success_rows(R"([{"v":)" + c.json + "}]")) << c.expression;
}

INSTANTIATE_TEST_SUITE_P(
    TypeNames, PostgresqlValues,
    ::testing::Values(
        ValueCase{"Int4Literal", "1", "1"},
        ValueCase{"Int4Negative", "(-2147483648)::int4", "-2147483648"},
        ValueCase{"Int2IsText", "2::int2", "\"2\""},
        ValueCase{"Int8IsText", "9223372036854775807", "\"9223372036854775807\""},
        ValueCase{"Int8Smallest", "(-9223372036854775808)::int8", "\"-9223372036854775808\""},
        ValueCase{"Int2Smallest", "(-32768)::int2", "\"-32768\""},
        ValueCase{"Int4Zero", "0::int4", "0"},
        ValueCase{"CountIsText", "count(*)", "\"1\""},
        ValueCase{"BoolTrue", "true", "true"},
        ValueCase{"BoolFalse", "'f'::bool", "false"},
        ValueCase{"Float8Million", "1e6::float8", "\"1e+06\""},
        ValueCase{"Float8Plain", "123456.5::float8", "\"123456.5\""},
        ValueCase{"Float8Small", "0.0000015::float8", "\"1.5e-06\""},
        ValueCase{"Float8NaN", "'NaN'::float8", "\"NaN\""},
        ValueCase{"Float8MinusInfinity", "'-Infinity'::float8", "\"-Inf\""},
        ValueCase{"Float4", "1.5::float4", "\"1.5\""},
        ValueCase{"Numeric", "1.50::numeric", "\"1.50\""},
        ValueCase{"NumericHuge", "1e30::numeric", "\"1000000000000000000000000000000\""},
        ValueCase{"Timestamp", "'2024-01-31 13:45:07'::timestamp", "\"2024-01-31T13:45:07Z\""},
        ValueCase{"TimestampFraction", "'2024-07-01 00:00:00.1234'::timestamp", "\"2024-07-01T00:00:00.1234Z\""},
        ValueCase{"TimestampInfinity", "'infinity'::timestamp", "\"infinity\""},
        ValueCase{"Date", "'2024-01-31'::date", "\"2024-01-31T00:00:00Z\""},
        ValueCase{"DateMinusInfinity", "'-infinity'::date", "\"-infinity\""},
        // The connection's zone is Europe/London.
        ValueCase{"TimestamptzJanuary", "'2024-01-31 13:45:07+00'::timestamptz", "\"2024-01-31T13:45:07Z\""},
        ValueCase{"TimestamptzJuly", "'2024-07-31 13:45:07+00'::timestamptz", "\"2024-07-31T14:45:07+01:00\""},
        ValueCase{"Time", "'13:45:07'::time", "\"0000-01-01T13:45:07Z\""},
        ValueCase{"TimeMidnightEnd", "'24:00:00'::time", "\"0000-01-02T00:00:00Z\""},
        ValueCase{"Timetz", "'13:45:07.5+02'::timetz", "\"0000-01-01T13:45:07.5+02:00\""},
        ValueCase{"ByteaInvalidUtf8", "'\\xff61'::bytea", R"("\ufffda")"},
        ValueCase{"ByteaText", "'abc'::bytea", "\"abc\""},
        ValueCase{"Json", "'{\"a\": [1, 2]}'::json", R"("{\"a\": [1, 2]}")"},
        ValueCase{"Jsonb", "'{\"b\":1, \"a\":2}'::jsonb", R"("{\"a\": 2, \"b\": 1}")"},
        ValueCase{"Text", "'é<&>'::text", R"("é\u003c\u0026\u003e")"},
        ValueCase{"Bpchar", "'x'::char(3)", "\"x  \""},
        ValueCase{"Uuid", "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid", "\"a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11\""},
        ValueCase{"Interval", "'1 day 02:00'::interval", "\"1 day 02:00:00\""},
        ValueCase{"Array", "ARRAY[1, 2]", "\"{1,2}\""},
        ValueCase{"NullInt4", "NULL::int4", "0"},
        ValueCase{"NullBool", "NULL::bool", "false"},
        ValueCase{"NullText", "NULL::text", "\"\""},
        ValueCase{"NullInt8", "NULL::int8", "\"\""},
        ValueCase{"NullTimestamp", "NULL::timestamp", "\"\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PostgresqlQuery, UserDefinedTypeHasNoNameAndGivesText) {
    const std::string type = table_name("mood");
    // Clears a type left behind by an interrupted run, which would otherwise make the CREATE TYPE
    // below fail.
    run("DROP TYPE IF EXISTS " + type);
    run("CREATE TYPE " + type + " AS ENUM ('sad', 'ok')");
    auto response = server->query("SELECT 'ok'::" + type + " AS v, NULL::" + type + " AS n");
    run("DROP TYPE " + type);
    ASSERT_TRUE(response);
    // The NULL of the enum type is an empty string, just as for text, and n comes before v because
    // keys are sorted rather than kept in select order.
    EXPECT_EQ(response->body, success_rows(R"([{"n":"","v":"ok"}])"));
}

TEST_F(PostgresqlQuery, TableColumnsKeepTheirTypes) {
    const std::string table = table_name();
    run("DROP TABLE IF EXISTS " + table);
    run("CREATE TABLE " + table + " (id int4, small int2, big int8, flag bool, at timestamptz)");
    // The offset is chosen to differ from the connection's zone: 12:00 at +02 is 10:00 UTC, which
    // is 11:00+01:00 in London in July. The second row checks the NULL form of each column type.
    run("INSERT INTO " + table + " VALUES (1, 2, 3, true, '2024-07-01 12:00:00+02'), (NULL, NULL, NULL, NULL, NULL)");
    // Without an ORDER BY the two rows could arrive in either order. NULLS LAST spells out that
    // the all-NULL row is the second one expected.
    auto response = server->query("SELECT * FROM " + table + " ORDER BY id NULLS LAST");
    run("DROP TABLE " + table);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body,
              success_rows(R"([{"at":"2024-07-01T11:00:00+01:00","big":"3","flag":true,"id":1,"small":"2"},)"
                           R"({"at":"","big":"","flag":false,"id":0,"small":""}])"));
}

// ---- shapes -------------------------------------------------------------------

struct ShapeCase {
    const char* name;
    const char* statement;
    // The whole rows array as JSON text, brackets included.
    std::string rows;
};
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class PostgresqlShapes : public PostgresqlQuery, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(PostgresqlShapes, OfTheRowsList) {
    auto response = server->query(GetParam().statement);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, success_rows(GetParam().rows));
}

// The duplicate column case uses an int4 and a text, so the surviving value shows by its form
// which column won. Byte order puts B (0x42) and Z (0x5A) before _ (0x5F), then the small letters,
// and é last because its UTF-8 form starts with 0xC3. A row without columns still counts as a row
// and gives an empty object.
INSTANTIATE_TEST_SUITE_P(
    Results, PostgresqlShapes,
    ::testing::Values(ShapeCase{"NoRowsIsAnEmptyArray", "SELECT 1 AS a WHERE false", "[]"},
                      ShapeCase{"LaterDuplicateColumnWins", "SELECT 1 AS a, 'x' AS a", R"([{"a":"x"}])"},
                      ShapeCase{"NoColumnsGiveEmptyObjects", "SELECT FROM generate_series(1, 2)", "[{},{}]"},
                      ShapeCase{"KeysInByteOrder", R"(SELECT 1 AS b, 2 AS "B", 3 AS a, 4 AS "_", 5 AS "é", 6 AS "Z")",
                                R"([{"B":2,"Z":6,"_":4,"a":3,"b":1,"é":5}])"},
                      ShapeCase{"ManyRows", "SELECT g AS n FROM generate_series(1, 3) g",
                                R"([{"n":1},{"n":2},{"n":3}])"},
                      // Only the first result set is returned; the rest is dropped.
                      ShapeCase{"OnlyTheFirstResultSet", "SELECT 1 AS a; SELECT 'x' AS b", R"([{"a":1}])"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- statement kinds and errors --------------------------------------------------

struct ReplyCase {
    const char* name;
    // Already URL-encoded where needed. It is a whole query string and not just a statement, so
    // that a case can put a callback parameter in front.
    std::string target;  // after "/query?"
    const char* content_type;
    std::string body;
};
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class PostgresqlReplies : public PostgresqlQuery, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(PostgresqlReplies, AreThese) {
    const ReplyCase& c = GetParam();
    auto response = server->authorized("GET", "/query?" + c.target);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->header("Content-Type").value_or(""), c.content_type);
    EXPECT_EQ(response->body, c.body);
}

// Encodes the statement so that its blanks, quotes and semicolons survive in a query string.
std::string sql(const std::string& statement) { return "sql=" + url_encode(statement); }
// The backslashes are part of the expected text: the message is compared as it stands inside a
// JSON string, where its quotes are escaped.
const std::string no_table = R"(pq: relation \"nope\" does not exist)";

// A text counts as a query only when it starts with SELECT and a blank; otherwise it is run as a
// command, whose rows are not returned. The difference shows most in failures: a query's error is
// JSON, or JSONP with a callback, while a command's error is plain text with a line feed and
// ignores the callback. The long s is written as a literal of its own because the e after it is a
// hex digit and would be read as part of the \xBF escape.
INSTANTIATE_TEST_SUITE_P(
    Statements, PostgresqlReplies,
    ::testing::Values(
        ReplyCase{"ParenthesisedSelectIsACommand", sql("(SELECT 1)"), "application/json", command_ok},
        ReplyCase{"WithIsACommand", sql("WITH a AS (SELECT 1) SELECT * FROM a"), "application/json", command_ok},
        ReplyCase{"LeadingBlankIsACommand", sql(" SELECT 1"), "application/json", command_ok},
        ReplyCase{"BlanksOnlyGoToTheDatabase", sql("   "), "application/json", command_ok},
        ReplyCase{"LongSIsAQuery", sql("\xC5\xBF" "elect 1"), "application/json",
                  error_body(R"(pq: syntax error at or near \")" "\xC5\xBF" R"(elect\")")},
        ReplyCase{"FailingQuery", sql("SELECT * FROM nope"), "application/json", error_body(no_table)},
        ReplyCase{"FailingQueryJsonp", "callback=cb&" + sql("SELECT * FROM nope"), "application/javascript",
                  "cb(" + error_body(no_table) + ");"},
        ReplyCase{"FailingCommandIsPlainText", "callback=cb&" + sql("DELETE FROM nope"), "text/plain; charset=utf-8",
                  error_body(no_table) + "\n"},
        // Rows 1 and 2 are computed before row 3 fails: the whole query fails.
        ReplyCase{"FailureAfterSomeRows", sql("SELECT 1 / (3 - g) AS v FROM generate_series(1, 5) g"),
                  "application/json", error_body("pq: division by zero")},
        // A later statement of the text fails: so does the query, its rows are not returned.
        ReplyCase{"LaterStatementFails", sql("SELECT 1 AS a; SELECT * FROM nope"), "application/json",
                  error_body(no_table)}),
    [](const auto& info) { return std::string(info.param.name); });

// Rows arrive one at a time, so a query can end while the server still sends:
// one connection must come out of every such ending ready for the next request.
TEST_F(PostgresqlQuery, OneConnectionServesOnAfterRowsEndEarlyOrStayUnread) {
    Environment environment = database->environment();
    environment["DB_POOL_SIZE"] = "1";
    VelqServer one(environment);
    ASSERT_TRUE(one.started()) << one.process().log();
    std::string many = "[";
    for (int n = 1; n <= 50000; ++n) many += (n == 1 ? R"({"n":)" : R"(,{"n":)") + std::to_string(n) + "}";
    many += "]";
    // No body: the failure comes after the reply began, so it is cut off.
    const std::vector<std::pair<std::string, std::optional<std::string>>> steps = {
        {"SELECT 1 / (3000 - g) AS v FROM generate_series(1, 50000) g", error_body("pq: division by zero")},
        {"SELECT 1 / (30000 - g) AS v FROM generate_series(1, 50000) g", std::nullopt},
        {"SELECT g AS n FROM generate_series(1, 50000) g", success_rows(many)},
        // The same rows in bursts, a pause after every 5,000: the reply waits for them mid-piece.
        {"SELECT g AS n FROM generate_series(1, 50000) g WHERE g % 5000 <> 0 OR pg_sleep(0.02)::text = ''",
         success_rows(many)},
        {"SELECT g AS n FROM generate_series(1, 50000) g; SELECT 1 / 0", std::nullopt},
        {"SELECT g AS n FROM generate_series(1, 500) g; SELECT 1 / 0", error_body("pq: division by zero")},
        {"SELECT 'x' AS t; SELECT g FROM generate_series(1, 50000) g", success_rows(R"([{"t":"x"}])")},
        {"SELECT 1 / 0 AS v; SELECT g FROM generate_series(1, 50000) g", error_body("pq: division by zero")},
        // A cell the service cannot read (the row changed the date style), then a minute
        // of rows to come: the statement is cancelled, and the next one reads dates again.
        {"SELECT g AS n, CASE WHEN g = 2 THEN set_config('datestyle', 'German', false) END AS s, "
         "'2024-01-10'::timestamp AS d FROM generate_series(1, 3000) g UNION ALL SELECT 0, NULL, NULL FROM pg_sleep(60)",
         error_body(R"(pq: cannot read TIMESTAMP value \"10.01.2024 00:00:00\")")},
        {"SELECT '2024-01-10'::timestamp AS d", success_rows(R"([{"d":"2024-01-10T00:00:00Z"}])")},
        {"SELECT 2 AS n", success_rows(R"([{"n":2}])")},
    };
    for (const auto& [statement, body] : steps) {
        auto response = one.query(statement);
        ASSERT_EQ(response.has_value(), body.has_value()) << statement;
        if (body) {
            EXPECT_TRUE(response->body == *body) << statement << ": " << response->body.substr(0, 300);
        }
    }
}

TEST_F(PostgresqlQuery, UpdateOfNoRowsAndOfManyRowsReplyAlike) {
    const std::string table = table_name();
    run("DROP TABLE IF EXISTS " + table);
    run("CREATE TABLE " + table + " AS SELECT g AS n FROM generate_series(1, 5) g");
    // Must run before the update of all rows. n goes from 1 to 5, so the condition matches
    // nothing, yet the reply has to be the same success.
    auto none = server->query("UPDATE " + table + " SET n = 0 WHERE n > 100");
    auto many = server->query("UPDATE " + table + " SET n = 0");
    // The command replies carry no row count, so this query is what proves that all five rows were
    // changed. The count is an int8 and comes back as "5".
    auto check = server->query("SELECT count(*) AS c FROM " + table + " WHERE n = 0");
    run("DROP TABLE " + table);
    ASSERT_TRUE(none && many && check);
    EXPECT_EQ(none->body, command_ok);
    EXPECT_EQ(many->body, command_ok);
    EXPECT_EQ(check->body, success_rows(R"([{"c":"5"}])"));
}

// The server's text of a float is passed on as it is where it already is the
// service's own: every float must read as when each was read back and written
// anew, whatever extra_float_digits makes the server write.
TEST_F(PostgresqlQuery, FloatsReadAsTheirValuesWrittenAfresh) {
    const std::string values =
        "SELECT (sin(k) * 10 ^ (k % 19 - 8))::float8 AS x FROM generate_series(1, 3000) k "
        "UNION ALL SELECT k / 3.0::float8 FROM generate_series(1, 300) k "
        "UNION ALL SELECT unnest('{0,-0,1e-4,9.9999e-5,999999.5,999999.9999999999,1e6,123456.7,"
        "0.30000000000000004,1e15,5e-324,-1.2345678901234567e300,NaN,Infinity,-Infinity}'::float8[])";
    // Columns a and b: the value as float4, where it fits; t and x: as float8.
    const std::string rows =
        "SELECT y::text, y, x::text, x FROM (SELECT x, CASE WHEN x = 0 OR abs(x) BETWEEN 1e-37 AND 1e38 "
        "OR x <> x OR abs(x) = 'Infinity' THEN x::float4 END AS y FROM (" + values + ") v) w";
    const std::regex row(R"re(\{"a":"([^"]*)","b":"([^"]*)","t":"([^"]*)","x":"([^"]*)"\})re");
    const auto written_afresh = [](const std::string& text) {
        if (text.empty()) return text;  // NULL
        double value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        return sql::convert::float_text(value);
    };
    for (const char* digits : {"3", "1", "0", "-4", "-15"}) {
        const std::string statement = std::string("SELECT set_config('extra_float_digits', '") + digits +
                                      "', true) AS a, NULL::float4 AS b, NULL AS t, NULL::float8 AS x UNION ALL " +
                                      rows;
        auto response = server->query(statement);
        ASSERT_TRUE(response) << digits;
        ASSERT_EQ(response->status, 200) << response->body.substr(0, 300);
        int checked = 0;
        for (std::sregex_iterator at(response->body.begin(), response->body.end(), row), end; at != end; ++at) {
            const std::smatch& cells = *at;
            if (checked++ == 0) continue;  // the row that set extra_float_digits
            EXPECT_EQ(cells[2].str(), written_afresh(cells[1].str())) << "float4, extra_float_digits " << digits;
            EXPECT_EQ(cells[4].str(), written_afresh(cells[3].str())) << "float8, extra_float_digits " << digits;
        }
        EXPECT_EQ(checked, 1 + 3000 + 300 + 15) << digits;
    }
}

// With fewer digits the largest doubles are written past the largest one: they
// read as that one, not as a cell the service cannot read.
TEST_F(PostgresqlQuery, TheLargestFloatsWrittenWithFewerDigitsReadAsTheLargest) {
    const std::string largest = "1.7976931348623157e+308";
    const std::vector<std::tuple<const char*, const char*, std::string>> cases = {
        {"0", "1.7976931348623157e308", largest},
        {"0", "-1.7976931348623157e308", "-" + largest},
        {"0", "1.7976931348623e308", "1.7976931348623e+308"},
        {"-15", "1.6e308", largest},
        {"-15", "1e-300", "1e-300"},
    };
    for (const auto& [digits, value, json] : cases) {
        auto response = server->query(std::string("SELECT set_config('extra_float_digits', '") + digits +
                                      "', true) AS s, NULL::float8 AS x UNION ALL SELECT NULL, " + value +
                                      "::float8");
        ASSERT_TRUE(response) << value;
        EXPECT_EQ(response->body,
                  success_rows(std::string(R"([{"s":")") + digits + R"(","x":""},{"s":"","x":")" + json + "\"}]"))
            << value << ", extra_float_digits " << digits;
    }
}

TEST_F(PostgresqlQuery, DebugLinesShowTheDataMap) {
    // Each pair holds a statement and the map line expected for it. In the map the keys are sorted
    // and text has no quotes, so the int8 prints like the int4. A repeated column keeps its later
    // value, and a NULL bool prints as false.
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT 1 AS a, true AS b, 'x y' AS c, 2::int8 AS d", "map[rows:[map[a:1 b:true c:x y d:2]]]"},
        {"SELECT 1 AS a, 2 AS a, NULL::bool AS \"B\"", "map[rows:[map[B:false a:2]]]"},
        {"SELECT FROM generate_series(1, 2)", "map[rows:[map[] map[]]]"},
        {"SELECT 1 AS a WHERE false", "map[rows:[]]"},
    };
    for (const auto& [statement, line] : cases) {
        ASSERT_TRUE(server->query(statement));
        // The statement's own line, then the data map's.
        const std::string wanted = std::string(" ") + statement + "\n";
        server->process().wait_log_contains(std::string(" ") + line + "\n");
        const std::string log = server->process().log();
        // The log grows over the life of the shared service and may hold the same statement from
        // an earlier request. The last occurrence is the newest, and searching on from it keeps a
        // map line further up from counting.
        const std::size_t at = log.rfind(wanted);
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_NE(log.find(std::string(" ") + line + "\n", at), std::string::npos) << statement << "\n" << log;
    }
}

// ---- DB_SSLMODE ------------------------------------------------------------------

// The setting reaches libpq: the test server has no TLS, so "require" fails with
// libpq's own text, for a query and for a command, and "disable" works.
TEST(PostgresqlSslMode, ReachesTheClientLibrary) {
    auto database = postgresql_server();
    // Has to come before the first use of database, which is empty when no test server is
    // configured.
    VELQ_REQUIRE_SERVER(database, postgresql_prefix);
    // Declared ahead of the servers, so it is still held when each of them is destroyed. The
    // restart test takes the same kind of lock in exclusive mode.
    ServerLock lock;
    for (const char* mode : {"require", "disable"}) {
        Environment environment = database->environment();
        environment["DB_SSLMODE"] = mode;
        VelqServer server(environment);
        // Must hold for "require" too: the service starts although it cannot open a connection,
        // and the failure shows only in the replies.
        ASSERT_TRUE(server.started()) << server.process().log();
        auto query = server.query("SELECT 1 AS one");
        auto command = server.query("SET search_path TO public");
        ASSERT_TRUE(query);
        ASSERT_TRUE(command);
        if (std::string(mode) == "require") {
            // The three backslashes and the quote put \" into the text, the form a quote has
            // inside the JSON string.
            const std::string refused = "pq: connection to server at \\\"" + database->host + "\\\", port " +
                                        database->port + " failed: server does not support SSL, but SSL was required";
            EXPECT_EQ(query->body, error_body(refused));
            // The connection error keeps the usual split between the two paths: a command's
            // failure ends in a line feed, a query's does not.
            EXPECT_EQ(command->body, error_body(refused) + "\n");
        } else {
            EXPECT_EQ(query->body, success_rows(R"([{"one":1}])"));
            EXPECT_EQ(command->body, command_ok);
        }
    }
}

// ---- restart --------------------------------------------------------------------

TEST(PostgresqlRestart, NextQueriesSucceedWhenTheServerIsBack) {
    auto database = postgresql_server();
    VELQ_REQUIRE_SERVER(database, postgresql_prefix);
    // Checked before the lock is taken and a service is started, so a run that cannot restart the
    // database skips without holding others up.
    if (env_value("VELQ_TEST_PG_CTL").empty()) GTEST_SKIP() << "VELQ_TEST_PG_CTL is not set";
    // Tests in other processes wait while the shared server restarts.
    ServerLock exclusive(ServerLock::Mode::exclusive);
    VelqServer server(database->environment());
    ASSERT_TRUE(server.started()) << server.process().log();

    // Fill the pool with several idle connections, all of which the restart breaks.
    for (auto& reply : concurrently(server, "SELECT 1 AS a FROM pg_sleep(0.2)", 8)) {
        // The 0.2 second sleep makes the eight queries overlap, so they cannot simply take turns
        // on one connection.
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->body, success_rows(R"([{"a":1}])"));
    }
    ASSERT_TRUE(restart_postgresql());

    // The first request after the restart is a command, so that path meets a broken connection as
    // well as the query path. There is no retry here: the first attempt has to succeed.
    auto command = server.query("SET search_path TO public");
    ASSERT_TRUE(command);
    EXPECT_EQ(command->body, command_ok);
    for (int i = 0; i < 3; ++i) {
        auto reply = server.query("SELECT 2 AS a");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->body, success_rows(R"([{"a":2}])"));
    }
    // Requests sent one by one may keep using a single renewed connection. Eight at once draw on
    // more of the pool, where connections from before the restart may still be waiting.
    for (auto& reply : concurrently(server, "SELECT 3 AS a", 8)) {
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->body, success_rows(R"([{"a":3}])"));
    }
    EXPECT_TRUE(server.process().running());
}

}  // namespace
}  // namespace velq::test
