// /query on the test MariaDB server: every value comes back as text, date-time
// values in the service's local zone, error texts, a read that fails part-way,
// and a server restart under a running service.

#include <gtest/gtest.h>

#include "support/shared_server.hpp"
#include "support/databases.hpp"
#include "support/velq_server.hpp"

namespace velq::test {
namespace {

// Date-time values are read in the zone of the machine that runs the service.
Environment service_environment(const ServerDatabase& database) {
    Environment environment = database.environment();
    // A set zone makes the expected offsets the same on every machine: +01:00 in winter, +02:00 in
    // summer.
    environment["TZ"] = "Europe/Berlin";
    return environment;
}

class MysqlQuery : public SharedDatabaseServer<MysqlQuery> {
public:
    static constexpr const char* prefix = mariadb_prefix;
    static std::optional<ServerDatabase> database_server() { return mariadb_server(); }
    static Environment environment(const ServerDatabase& database) { return service_environment(database); }

protected:
    // A table (id, d) whose row 2 holds a DATETIME no client can read: a zero month
    // is stored only when the mode allows it, and no date-time can hold it.
    static void create_table_with_unreadable_datetime(const std::string& table, const std::string& rows_after) {
        run("DROP TABLE IF EXISTS " + table);
        run("CREATE TABLE " + table + " (id INT, d DATETIME)");
        run("SET STATEMENT sql_mode='' FOR INSERT INTO " + table +
            " VALUES (1, '2024-01-10 00:00:00'), (2, '2024-00-10 00:00:00')" + rows_after);
    }
};

// ---- values by column type ----------------------------------------------------

struct ValueCase {
    const char* name;
    // Pasted into CREATE TABLE as it stands, so size, sign and NULL attributes can go with the
    // type.
    const char* declared;
    // An SQL expression, pasted unquoted into VALUES: text needs its own quotes, and NULL, x'..'
    // and b'..' work as written.
    const char* stored;
    // The JSON value as it must appear in the body, quotes and escapes included.
    std::string json;
};
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface instead of TestWithParam, because MysqlQuery already is a test fixture and a
// second ::testing::Test base would make the class ambiguous.
class MysqlValues : public MysqlQuery, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(MysqlValues, ComeBackAsText) {
    const ValueCase& c = GetParam();
    const std::string table = table_name(std::string("v_") + c.name);
    run("DROP TABLE IF EXISTS " + table);
    run("CREATE TABLE " + table + " (v " + c.declared + ")");
    // Zero dates need a lenient mode; one statement, so it holds whatever connection runs it.
    run("SET STATEMENT sql_mode='' FOR INSERT INTO " + table + " VALUES (" + c.stored + ")");
    auto response = server->query("SELECT v FROM " + table);
    // Dropped before the assertions, since an ASSERT that fails returns at once and would leave
    // the table on the shared server.
    run("DROP TABLE " + table);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, success_rows(R"([{"v":)" + c.json + "}]"));
}

INSTANTIATE_TEST_SUITE_P(
    ColumnTypes, MysqlValues,
    ::testing::Values(
        ValueCase{"Int", "INT", "7", "\"7\""},
        ValueCase{"Tinyint", "TINYINT", "-128", "\"-128\""},
        ValueCase{"Bool", "BOOL", "true", "\"1\""},
        ValueCase{"BigintUnsignedMax", "BIGINT UNSIGNED", "18446744073709551615", "\"18446744073709551615\""},
        ValueCase{"Decimal", "DECIMAL(6,2)", "1.5", "\"1.50\""},
        ValueCase{"Float", "FLOAT", "0.1", "\"0.1\""},
        // The server's own text, not the service's float text.
        ValueCase{"Double", "DOUBLE", "1e20", "\"1e20\""},
        ValueCase{"DoubleMillion", "DOUBLE", "1e6", "\"1000000\""},
        ValueCase{"Year", "YEAR", "2024", "\"2024\""},
        ValueCase{"Time", "TIME", "'-01:02:03'", "\"-01:02:03\""},
        ValueCase{"DatetimeWinter", "DATETIME", "'2024-01-31 13:45:07'", "\"2024-01-31T13:45:07+01:00\""},
        ValueCase{"DatetimeSummer", "DATETIME", "'2024-07-31 13:45:07'", "\"2024-07-31T13:45:07+02:00\""},
        ValueCase{"DatetimeFraction", "DATETIME(6)", "'2024-01-31 13:45:07.000500'", "\"2024-01-31T13:45:07.0005+01:00\""},
        ValueCase{"Date", "DATE", "'2024-07-31'", "\"2024-07-31T00:00:00+02:00\""},
        ValueCase{"Timestamp", "TIMESTAMP NULL", "'2024-01-31 13:45:07'", "\"2024-01-31T13:45:07+01:00\""},
        ValueCase{"ZeroDatetime", "DATETIME", "'0000-00-00 00:00:00'", "\"0001-01-01T00:00:00Z\""},
        ValueCase{"ZeroDate", "DATE", "'0000-00-00'", "\"0001-01-01T00:00:00Z\""},
        ValueCase{"ZeroTimestamp", "TIMESTAMP NULL", "'0000-00-00 00:00:00'", "\"0001-01-01T00:00:00Z\""},
        ValueCase{"NullDatetime", "DATETIME", "NULL", "\"\""},
        ValueCase{"NullInt", "INT", "NULL", "\"\""},
        ValueCase{"Char", "CHAR(3)", "'x'", "\"x\""},
        ValueCase{"Text", "TEXT", "'é€😀<&>'", R"("é€😀\u003c\u0026\u003e")"},
        ValueCase{"Enum", "ENUM('a','b')", "'b'", "\"b\""},
        ValueCase{"Set", "SET('a','b')", "'b,a'", "\"a,b\""},
        ValueCase{"Json", "JSON", "'{\"a\":1}'", R"("{\"a\":1}")"},
        ValueCase{"Bit", "BIT(8)", "b'101'", R"("\u0005")"},
        ValueCase{"BinaryInvalidUtf8", "BINARY(3)", "x'ff61'", R"("\ufffda\u0000")"},
        ValueCase{"VarbinaryInvalidUtf8", "VARBINARY(4)", "x'c328'", R"("\ufffd(")"},
        ValueCase{"Blob", "BLOB", "x'61ff'", R"("a\ufffd")"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MysqlQuery, ExpressionsAreTextToo) {
    auto response = server->query(
        "SELECT 1 AS a, 2 AS a2, NULL AS n, 1.5 AS d, CAST('2024-01-31 13:45:07' AS DATETIME) AS t, x'ff' AS b");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body,
              success_rows(R"([{"a":"1","a2":"2","b":"\ufffd","d":"1.5","n":"","t":"2024-01-31T13:45:07+01:00"}])"));
}

TEST_F(MysqlQuery, WallTimesAroundDstChangesReadAlikeWhateverCameBefore) {
    // 02:30 on 27 October happens twice in Berlin, on 31 March not at all.
    const std::string fold = "CAST('2024-10-27 02:30:00' AS DATETIME)";
    const std::string gap = "CAST('2024-03-31 02:30:00' AS DATETIME)";
    // Each doubtful time comes twice, first behind a summer row and then behind a winter one, so a
    // conversion that carried the daylight saving state over from earlier rows would give two
    // different answers. The fold takes the later, winter reading (+01:00). The gap is read with
    // the winter offset and moves on an hour: 02:30+01:00 is 03:30+02:00.
    auto response = server->query("SELECT CAST('2024-07-01 12:00:00' AS DATETIME) AS t UNION ALL SELECT " + fold +
                                  " UNION ALL SELECT " + gap + " UNION ALL SELECT CAST('2024-01-01 12:00:00' AS DATETIME)" +
                                  " UNION ALL SELECT " + fold + " UNION ALL SELECT " + gap);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, success_rows(R"([{"t":"2024-07-01T12:00:00+02:00"},{"t":"2024-10-27T02:30:00+01:00"},)"
                                           R"({"t":"2024-03-31T03:30:00+02:00"},{"t":"2024-01-01T12:00:00+01:00"},)"
                                           R"({"t":"2024-10-27T02:30:00+01:00"},{"t":"2024-03-31T03:30:00+02:00"}])"));
}

struct ShapeCase {
    const char* name;
    const char* statement;
    std::string rows;
};
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class MysqlShapes : public MysqlQuery, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(MysqlShapes, OfTheRowsList) {
    auto response = server->query(GetParam().statement);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, success_rows(GetParam().rows));
}

// An object holds a key once, so of two columns named a the later value 2 stays. Byte order puts B
// (42 hex) before _ (5f), a (61), b (62) and é, whose first UTF-8 byte is c3. No rows give []
// rather than null.
INSTANTIATE_TEST_SUITE_P(
    Results, MysqlShapes,
    ::testing::Values(ShapeCase{"NoRowsIsAnEmptyArray", "SELECT 1 AS a FROM DUAL WHERE 1 = 0", "[]"},
                      ShapeCase{"LaterDuplicateColumnWins", "SELECT 1 AS a, 2 AS a", R"([{"a":"2"}])"},
                      ShapeCase{"KeysInByteOrder", "SELECT 1 AS b, 2 AS `B`, 3 AS a, 4 AS `_`, 5 AS `é`",
                                R"([{"B":"2","_":"4","a":"3","b":"1","é":"5"}])"},
                      ShapeCase{"RowsInOrder", "SELECT 1 AS n UNION ALL SELECT 2",
                                R"([{"n":"1"},{"n":"2"}])"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- statement kinds and errors --------------------------------------------------

struct ReplyCase {
    const char* name;
    std::string target;  // after "/query?"
    const char* content_type;
    std::string body;  // "{db}" stands for the database name
};
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class MysqlReplies : public MysqlQuery, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(MysqlReplies, AreThese) {
    const ReplyCase& c = GetParam();
    std::string expected = c.body;
    // The database name is known only at run time, so the cases carry a marker of 4 characters.
    // The first one found is replaced; bodies without it are compared as they are.
    if (auto at = expected.find("{db}"); at != std::string::npos) expected.replace(at, 4, database->database);
    // The target is passed raw instead of going through query(), so that a case can add callback
    // beside sql.
    auto response = server->authorized("GET", "/query?" + c.target);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->header("Content-Type").value_or(""), c.content_type);
    EXPECT_EQ(response->body, expected);
}

std::string sql(const std::string& statement) { return "sql=" + url_encode(statement); }
const std::string no_table = "Error 1146: Table '{db}.nope' doesn't exist";

// The start of the text decides the path: select and a blank, in capitals or not, is a query,
// while (SELECT 1) and SELECT with a tab are commands that answer command_ok without rows. A
// failed query keeps its JSON type, or is wrapped as cb(...); when a callback is given. A failed
// command is plain text with a line feed at the end, and the callback has no effect on it.
INSTANTIATE_TEST_SUITE_P(
    Statements, MysqlReplies,
    ::testing::Values(
        ReplyCase{"ParenthesisedSelectIsACommand", sql("(SELECT 1)"), "application/json", command_ok},
        ReplyCase{"TabAfterSelectIsACommand", sql("SELECT\t1"), "application/json", command_ok},
        ReplyCase{"BlanksOnlyGoToTheDatabase", sql("   "), "text/plain; charset=utf-8",
                  error_body("Error 1065: Query was empty") + "\n"},
        ReplyCase{"FailingQuery", sql("SELECT * FROM nope"), "application/json", error_body(no_table)},
        ReplyCase{"FailingQueryJsonp", "callback=cb&" + sql("select * FROM nope"), "application/javascript",
                  "cb(" + error_body(no_table) + ");"},
        ReplyCase{"FailingCommandIsPlainText", "callback=cb&" + sql("DELETE FROM nope"), "text/plain; charset=utf-8",
                  error_body(no_table) + "\n"},
        ReplyCase{"FailingSetIsPlainText", sql("SET nope = 1"), "text/plain; charset=utf-8",
                  error_body("Error 1193: Unknown system variable 'nope'") + "\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MysqlQuery, UpdateOfNoRowsAndOfManyRowsReplyAlike) {
    const std::string table = table_name();
    run("DROP TABLE IF EXISTS " + table);
    run("CREATE TABLE " + table + " (n INT)");
    run("INSERT INTO " + table + " VALUES (1), (2), (3)");
    // Matches none of 1, 2 and 3, while the next update changes all three; the reply carries no
    // row count, so both answer command_ok.
    auto none = server->query("UPDATE " + table + " SET n = 0 WHERE n > 100");
    auto many = server->query("UPDATE " + table + " SET n = 0");
    auto check = server->query("SELECT COUNT(*) AS c FROM " + table + " WHERE n = 0");
    run("DROP TABLE " + table);
    ASSERT_TRUE(none && many && check);
    EXPECT_EQ(none->body, command_ok);
    EXPECT_EQ(many->body, command_ok);
    EXPECT_EQ(check->body, success_rows(R"([{"c":"3"}])"));
}

// Past the first piece a reply takes the rows as they come: rows that come in
// bursts read the same as rows that are all there.
TEST_F(MysqlQuery, RowsInBurstsReadAsRowsAllThere) {
    auto all_there = server->query("SELECT seq AS n FROM seq_1_to_50000");
    auto in_bursts = server->query("SELECT seq AS n FROM seq_1_to_50000 WHERE seq % 5000 <> 0 OR SLEEP(0.02) = 0");
    ASSERT_TRUE(all_there && in_bursts);
    EXPECT_TRUE(starts_with(all_there->body, success_rows(R"([{"n":1},{"n":2},)").substr(0, 60))) << all_there->body.substr(0, 100);
    EXPECT_GT(all_there->body.size(), 256u * 1024);
    EXPECT_TRUE(in_bursts->body == all_there->body) << in_bursts->body.size() << " bytes against " << all_there->body.size();
}

TEST_F(MysqlQuery, UnreadableDatetimePartWayIsAnError) {
    const std::string table = table_name();
    create_table_with_unreadable_datetime(table, ", (3, '2024-01-11 00:00:00')");
    auto broken = server->query("SELECT id, d FROM " + table + " ORDER BY id");
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->status, 200);
    EXPECT_TRUE(starts_with(broken->body, R"({"status":"error","message":")")) << broken->body;
    EXPECT_NE(broken->body.find("2024-00-10"), std::string::npos) << broken->body;
    EXPECT_EQ(broken->body.find("rows"), std::string::npos) << broken->body;

    // The connection that carried the broken result serves the next statements.
    for (int i = 0; i < 3; ++i) {
        auto next = server->query("SELECT id FROM " + table + " ORDER BY id");
        ASSERT_TRUE(next);
        EXPECT_EQ(next->body, success_rows(R"([{"id":"1"},{"id":"2"},{"id":"3"}])"));
    }
    run("DROP TABLE " + table);
}

// A cell that cannot be read fails the reply at once, whatever follows it: the
// rest of the rows (here the last one takes a minute to come) is read where it
// holds up no other client, and the connection serves again once it has ended.
TEST_F(MysqlQuery, RowsLeftAfterAnUnreadableCellHoldUpNoOne) {
    const std::string table = table_name();
    create_table_with_unreadable_datetime(table, "");
    Environment environment = service_environment(*database);
    environment["DB_POOL_SIZE"] = "1";
    VelqServer alone(environment);
    ASSERT_TRUE(alone.started()) << alone.process().log();

    // Enough rows after the broken one to leave the server's buffers before the slow one.
    const std::string rows_of_table = "SELECT id, d FROM " + table + " UNION ALL";
    auto broken = alone.query(rows_of_table + " SELECT seq, NULL FROM seq_1_to_3000 UNION ALL SELECT SLEEP(60), NULL");
    ASSERT_TRUE(broken) << "the reply waited for the rest of the rows";
    EXPECT_TRUE(starts_with(broken->body, R"({"status":"error","message":")")) << broken->body;
    EXPECT_NE(broken->body.find("2024-00-10"), std::string::npos) << broken->body;
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(alone.get("/health")) << "a network thread waits for the rest";

    // The statement is killed rather than read to its end: the sleep does not hold
    // the one pooled connection, which serves the next request.
    auto next = alone.query("SELECT 2 AS a", std::chrono::seconds(30));
    ASSERT_TRUE(next) << "the connection was held by the rest of the rows";
    EXPECT_EQ(next->body, success_rows(R"([{"a":"2"}])"));
    run("DROP TABLE " + table);
}

// ---- restart --------------------------------------------------------------------

TEST(MysqlRestart, NextQueriesSucceedWhenTheServerIsBack) {
    auto database = mariadb_server();
    VELQ_REQUIRE_SERVER(database, mariadb_prefix);
    // Checked before the lock is taken, so a run that cannot restart the server does not hold up
    // the others.
    if (env_value("VELQ_TEST_MYSQL_COMMAND").empty() || env_value("VELQ_TEST_MYSQL_PID_FILE").empty())
        GTEST_SKIP() << "VELQ_TEST_MYSQL_COMMAND or VELQ_TEST_MYSQL_PID_FILE is not set";
    // Tests in other processes wait while the shared server restarts.
    ServerLock exclusive(ServerLock::Mode::exclusive);
    // A service of its own, not a shared one, as its pool is about to be broken. Declared after
    // the lock, it is destroyed before the lock is released.
    VelqServer server(service_environment(*database));
    ASSERT_TRUE(server.started()) << server.process().log();

    // Several idle connections in the pool, all of which the restart breaks.
    for (auto& reply : concurrently(server, "SELECT SLEEP(0.2) AS a", 8)) {
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->body, success_rows(R"([{"a":"0"}])"));
    }
    ASSERT_TRUE(restart_mariadb());

    // The first statement after the restart is a command and queries follow, so both paths are
    // tried against the pool.
    auto command = server.query("SET @x = 1");
    ASSERT_TRUE(command);
    EXPECT_EQ(command->body, command_ok);
    for (int i = 0; i < 3; ++i) {
        auto reply = server.query("SELECT 2 AS a");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->body, success_rows(R"([{"a":"2"}])"));
    }
    // Eight at once again, to reach pooled connections that one request after another may have
    // left untouched.
    for (auto& reply : concurrently(server, "SELECT 3 AS a", 8)) {
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->body, success_rows(R"([{"a":"3"}])"));
    }
    EXPECT_TRUE(server.process().running());
}

}  // namespace
}  // namespace velq::test
