// The MariaDB/MySQL driver against a real MariaDB server (scripts/testdb.sh).

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/sql/database.hpp"
#include "platform/sql/mysql/mysql_driver.hpp"
#include "sql/servers/server_support.hpp"
#include "support/local_zone.hpp"

namespace velq::sql::testing {
namespace {

// Runs the driver against a live server and checks what comes back: how column types map to
// values, how statement errors surface, which connect failures are reported and how a killed
// connection behaves. The fixture reads the server settings, opens one connection and hands it to
// the test body, which mostly works in temporary tables that vanish with the session. Results pass
// through helpers that gather columns, rows and a possible trailing error into one table. Tests
// that kill a connection need a second one to send the command. After an error or an early close,
// many tests run one more query to show the connection still works.
const char* const kPrefix = test::mariadb_prefix;

// Date-time values are read in the process's local zone; the tests pin it.
using test::LocalZone;

class MysqlTest : public ::testing::Test {
protected:
    // The order matters: options() dereferences settings_, so the settings must be read and
    // checked before connect() runs. A fatal failure here keeps the test body from running, so
    // bodies may use conn() without a check.
    void SetUp() override {
        settings_ = ServerSettings::from_env(kPrefix);
        VELQ_REQUIRE_SERVER(settings_, kPrefix);
        connection_ = connect();
        ASSERT_TRUE(connection_);
    }

    // Builds a fresh copy on every call, so a test can alter one field without touching the
    // settings. settings_ must be filled first.
    mysql::Options options() const {
        return mysql::Options{settings_->host, settings_->port, settings_->database, settings_->user,
                              settings_->password};
    }

    // Returns null after recording a failure, because the fatal ASSERT macros cannot be used in a
    // function that returns a value. Callers therefore have to assert on the pointer themselves.
    std::unique_ptr<Connection> connect() {
        auto connected = mysql::make_driver(options())->connect();
        if (!connected) {
            ADD_FAILURE() << connected.error().message;
            return nullptr;
        }
        return std::move(connected.value());
    }

    Connection& conn() { return *connection_; }

    // The driver delivers integers as text, so the id is parsed from a string. Anything else, such
    // as a null, gives -1.
    std::int64_t connection_id(Connection& connection) {
        Value id = query_value(connection, "SELECT CONNECTION_ID()");
        return std::holds_alternative<std::string>(id) ? std::stoll(std::get<std::string>(id)) : -1;
    }

    // Shared with every test of the test servers; a restart test holds it alone.
    ServerLock lock_;
    // Berlin is one hour ahead of UTC in winter and two in summer, so the expected offsets are
    // 3600 for January dates and 7200 for July ones.
    LocalZone zone_{"Europe/Berlin"};
    std::optional<ServerSettings> settings_;
    // Declared last and so destroyed first: the connection closes while the zone is still pinned
    // and the server lock still held.
    std::unique_ptr<Connection> connection_;
};

// The offset is in seconds east of UTC and the fraction in nanoseconds, so .123456 is written as
// 123456000.
TimePoint at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int nanos = 0,
             int offset = 0) {
    return TimePoint{year, month, day, hour, minute, second, nanos, offset};
}

// text() and bytes() build different alternatives of Value, so a comparison fails when the driver
// picks the wrong kind even if the content is the same.
Value text(std::string s) { return Value(std::move(s)); }
Value bytes(std::string s) { return Value(Bytes{std::move(s)}); }

// ---- type names and values ------------------------------------------------

struct ColumnCase {
    std::string definition;  // column type in CREATE TABLE
    std::string literal;     // the value inserted
    std::string type_name;
    // What the driver should deliver, which may differ from the literal when the server normalises
    // it.
    Value value;
};

TEST_F(MysqlTest, ColumnTypeNamesAndValues) {
    // Several expected values differ from their literals: DECIMAL(10,2) pads 12.5 to 12.50,
    // BINARY(3) pads two bytes with a zero byte, and a SET comes back in definition order, so
    // 'z,x' reads as x,z. The BIGINT UNSIGNED value is the largest one, beyond a signed 64-bit
    // integer. Byte strings holding a zero byte are given an explicit length, since a plain
    // literal would be cut there.
    const std::vector<ColumnCase> cases = {
        {"TINYINT", "-5", "TINYINT", text("-5")},
        {"SMALLINT", "300", "SMALLINT", text("300")},
        {"MEDIUMINT", "70000", "MEDIUMINT", text("70000")},
        {"INT", "42", "INT", text("42")},
        {"BIGINT UNSIGNED", "18446744073709551615", "BIGINT", text("18446744073709551615")},
        {"DECIMAL(10,2)", "12.5", "DECIMAL", text("12.50")},
        {"FLOAT", "1.5", "FLOAT", text("1.5")},
        {"DOUBLE", "1e6", "DOUBLE", text("1000000")},
        {"BIT(8)", "b'101'", "BIT", bytes("\x05")},
        {"YEAR", "2024", "YEAR", text("2024")},
        {"DATE", "'2024-01-15'", "DATE", at(2024, 1, 15, 0, 0, 0, 0, 3600)},
        {"TIME", "'-838:59:59'", "TIME", text("-838:59:59")},
        {"DATETIME(6)", "'2024-07-15 10:30:00.123456'", "DATETIME", at(2024, 7, 15, 10, 30, 0, 123456000, 7200)},
        {"TIMESTAMP NULL", "'2024-01-15 10:30:00'", "TIMESTAMP", at(2024, 1, 15, 10, 30, 0, 0, 3600)},
        {"CHAR(4)", "'ab'", "CHAR", text("ab")},
        {"VARCHAR(10)", "'héllo'", "VARCHAR", text("héllo")},
        {"BINARY(3)", "x'ff80'", "BINARY", bytes(std::string("\xff\x80\x00", 3))},
        {"VARBINARY(5)", "x'00c3'", "VARBINARY", bytes(std::string("\x00\xc3", 2))},
        // MariaDB sends every TEXT and BLOB size as the plain BLOB field type.
        {"TINYTEXT", "'t'", "TEXT", text("t")},
        {"TEXT", "'te'", "TEXT", text("te")},
        {"MEDIUMTEXT", "'tex'", "TEXT", text("tex")},
        {"LONGTEXT", "'text'", "TEXT", text("text")},
        {"TINYBLOB", "x'01'", "BLOB", bytes("\x01")},
        {"BLOB", "x'0102'", "BLOB", bytes("\x01\x02")},
        {"MEDIUMBLOB", "x'ff'", "BLOB", bytes("\xff")},
        {"LONGBLOB", "x'fe'", "BLOB", bytes("\xfe")},
        {"ENUM('small','large')", "'large'", "ENUM", text("large")},
        {"SET('x','y','z')", "'z,x'", "SET", text("x,z")},
        // MariaDB keeps JSON as LONGTEXT, sent like any TEXT.
        {"JSON", "'{\"a\": [1, 2]}'", "TEXT", text("{\"a\": [1, 2]}")},
        {"INT NULL", "NULL", "INT", Null{}},
    };

    std::string create = "CREATE TEMPORARY TABLE velq_types (";
    std::string insert = "INSERT INTO velq_types VALUES (";
    // Puts every case into a single row, with column i belonging to case i. The first two rounds
    // give "c0 TINYINT" and ", c1 SMALLINT", matched by "-5" and ", 300".
    for (std::size_t i = 0; i < cases.size(); ++i) {
        create += (i ? ", c" : "c") + std::to_string(i) + " " + cases[i].definition;
        insert += (i ? ", " : "") + cases[i].literal;
    }
    // execute() returns an optional error, so false means success.
    ASSERT_FALSE(conn().execute(create + ")"));
    ASSERT_FALSE(conn().execute(insert + ")"));

    Table table = query_all(conn(), "SELECT * FROM velq_types");
    // Both sizes must hold before the loop below indexes into the columns and the row.
    ASSERT_EQ(table.columns.size(), cases.size());
    ASSERT_EQ(table.rows.size(), 1u);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].definition);
        EXPECT_EQ(table.columns[i].name, "c" + std::to_string(i));
        EXPECT_EQ(table.columns[i].type_name, cases[i].type_name);
        EXPECT_EQ(table.rows[0][i], cases[i].value);
    }
}

TEST_F(MysqlTest, ExpressionTypeNames) {
    Table table = query_all(conn(), "SELECT NULL AS n, 1 AS i, 'x' AS s, NOW() AS d, 2.5 AS m");
    ASSERT_EQ(table.columns.size(), 5u);
    std::vector<std::string> names;
    for (const Column& column : table.columns) names.push_back(column.type_name);
    EXPECT_EQ(names, (std::vector<std::string>{"NULL", "INT", "VARCHAR", "DATETIME", "DECIMAL"}));
    ASSERT_EQ(table.rows.size(), 1u);
    EXPECT_EQ(table.rows[0][0], Value(Null{}));
}

TEST_F(MysqlTest, AllZeroDatesAreTheZeroPoint) {
    // Affects this session only, so other connections keep their mode. It has to come before the
    // insert that relies on it.
    ASSERT_FALSE(conn().execute("SET SESSION sql_mode = ''"));
    ASSERT_FALSE(conn().execute("CREATE TEMPORARY TABLE z (d DATE, t DATETIME(3))"));
    ASSERT_FALSE(conn().execute("INSERT INTO z VALUES ('0000-00-00', '0000-00-00 00:00:00.000')"));
    Table table = query_all(conn(), "SELECT d, t FROM z");
    ASSERT_EQ(table.rows.size(), 1u);
    // An all-zero date is neither an error nor a null: it reads as a default-constructed
    // TimePoint, with or without a time part.
    EXPECT_EQ(table.rows[0][0], Value(TimePoint{}));
    EXPECT_EQ(table.rows[0][1], Value(TimePoint{}));
}

TEST_F(MysqlTest, UnreadableDateEndsTheRowsWithAnError) {
    ASSERT_FALSE(conn().execute("SET SESSION sql_mode = ''"));
    ASSERT_FALSE(conn().execute("CREATE TEMPORARY TABLE bad (id INT, d DATE)"));
    ASSERT_FALSE(conn().execute("INSERT INTO bad VALUES (1, '2024-01-10'), (2, '2024-00-10'), (3, '2024-01-12')"));
    {
        // The query itself succeeds, because the bad date is met only when its row is read. The
        // enclosing block destroys the result before the connection is used again.
        auto result = conn().query("SELECT id, d FROM bad ORDER BY id");
        ASSERT_TRUE(result) << result.error().message;
        Table table = read_all(*result.value());
        // Row 1 is delivered, row 2 has month 00 and ends the reading, and row 3 is not handed out
        // although its date is valid.
        ASSERT_EQ(table.rows.size(), 1u);
        EXPECT_EQ(table.rows[0][0], text("1"));
        ASSERT_TRUE(table.error);
        EXPECT_NE(table.error->message.find("2024-00-10"), std::string::npos) << table.error->message;
    }
    // Closing the result drained the rest of it.
    EXPECT_TRUE(conn().usable());
    // A correct answer here shows that no leftover rows of the earlier result are mistaken for the
    // reply.
    EXPECT_EQ(query_value(conn(), "SELECT COUNT(*) FROM bad"), text("3"));
}

TEST_F(MysqlTest, NulBytesInValues) {
    // With USING the zero character is text, so the whole string is text. Plain CHAR(0) is binary
    // and makes the CONCAT below binary too, hence bytes().
    EXPECT_EQ(query_value(conn(), "SELECT CONCAT('a', CHAR(0 USING utf8mb4), 'b')"), text(std::string("a\0b", 3)));
    EXPECT_EQ(query_value(conn(), "SELECT CONCAT('a', CHAR(0), 'b')"), bytes(std::string("a\0b", 3)));
}

// ---- statements and errors ------------------------------------------------

TEST_F(MysqlTest, ErrorTextCarriesTheServerNumber) {
    auto queried = conn().query("SELECT * FROM nope");
    ASSERT_FALSE(queried);
    EXPECT_EQ(queried.error().message, "Error 1146: Table 'velq_test.nope' doesn't exist");
    // A statement the server rejects says nothing against the connection, so it must not be marked
    // bad.
    EXPECT_FALSE(queried.error().bad_connection);

    MaybeError executed = conn().execute("CREAT TABLE x (a INT)");
    ASSERT_TRUE(executed);
    // Searching backwards from position 0 tests for a prefix; the rest of the server's message is
    // left open.
    EXPECT_EQ(executed->message.rfind("Error 1064: You have an error in your SQL syntax", 0), 0u)
        << executed->message;
    EXPECT_TRUE(conn().usable());
}

TEST_F(MysqlTest, MultiStatementExecuteRunsAllAndLeavesTheConnectionUsable) {
    // The SELECT in the middle produces rows nobody asked for, which must be consumed before the
    // UPDATE's outcome can be read. The values 1 and 2 become 2 and 3, giving the sum 5.
    ASSERT_FALSE(conn().execute(
        "CREATE TEMPORARY TABLE m (x INT); INSERT INTO m VALUES (1), (2); SELECT * FROM m; UPDATE m SET x = x + 1"));
    EXPECT_TRUE(conn().usable());
    EXPECT_EQ(query_value(conn(), "SELECT SUM(x) FROM m"), text("5"));
}

TEST_F(MysqlTest, MultiStatementExecuteStopsAtTheFirstError) {
    ASSERT_FALSE(conn().execute("CREATE TEMPORARY TABLE m (x INT)"));
    MaybeError failure = conn().execute("INSERT INTO m VALUES (10); SELECT * FROM nope; INSERT INTO m VALUES (20)");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, "Error 1146: Table 'velq_test.nope' doesn't exist");
    EXPECT_TRUE(conn().usable());
    // Only the first insert took effect: 10 stays, and the statement after the failing one did not
    // run, or the sum would be 30.
    EXPECT_EQ(query_value(conn(), "SELECT SUM(x) FROM m"), text("10"));
}

TEST_F(MysqlTest, QueryReadsTheFirstResultSetAndDropsTheRest) {
    {
        // SET yields no result set, so the first one with columns is @a. The later sets and the
        // failing last statement are discarded on close.
        auto result = conn().query("SET @a = 1; SELECT @a AS a; SELECT 2 AS b, 3 AS c; SELECT * FROM nope");
        ASSERT_TRUE(result) << result.error().message;
        ASSERT_EQ(result.value()->columns().size(), 1u);
        EXPECT_EQ(result.value()->columns()[0].name, "a");
        // Closed before all rows are read.
    }
    EXPECT_TRUE(conn().usable());
    EXPECT_EQ(query_value(conn(), "SELECT 4"), text("4"));
}

TEST_F(MysqlTest, QueryReportsALaterFailureOnceTheRowsAreRead) {
    ASSERT_FALSE(conn().execute("CREATE TEMPORARY TABLE m (x INT)"));
    // The failure in the third statement does not hide the row of the first; it arrives as the
    // table's error after that row. The insert of 10 has run by then, the insert of 20 has not.
    Table table = query_all(
        conn(), "SELECT 1 AS a; INSERT INTO m VALUES (10); SELECT * FROM nope; INSERT INTO m VALUES (20)");
    ASSERT_EQ(table.rows.size(), 1u);
    EXPECT_EQ(table.rows[0][0], text("1"));
    ASSERT_TRUE(table.error);
    EXPECT_EQ(table.error->message, "Error 1146: Table 'velq_test.nope' doesn't exist");
    EXPECT_TRUE(conn().usable());
    EXPECT_EQ(query_value(conn(), "SELECT SUM(x) FROM m"), text("10"));
}

TEST_F(MysqlTest, QueryReadsLaterResultSetsToTheirEnd) {
    // seq_1_to_5000 is a virtual MariaDB table holding the numbers 1 to 5000. Its rows must be
    // read off the connection but not mixed into the first result, which stays at one row.
    Table table = query_all(conn(), "SELECT 1 AS a; SELECT seq FROM seq_1_to_5000; SELECT 2");
    ASSERT_EQ(table.rows.size(), 1u);
    EXPECT_FALSE(table.error);
    EXPECT_TRUE(conn().usable());
    EXPECT_EQ(query_value(conn(), "SELECT 4"), text("4"));
}

TEST_F(MysqlTest, AfterAResetTheConnectionStillSpeaksUtf8mb4) {
    // Changes the session's character set so that the reset has something to undo.
    ASSERT_FALSE(conn().execute("SET NAMES latin1"));
    // Unlike execute(), reset() returns true on success.
    ASSERT_TRUE(conn().reset());
    ASSERT_TRUE(conn().usable());
    EXPECT_EQ(query_value(conn(), "SELECT @@character_set_client"), text("utf8mb4"));
    // The emoji takes four bytes in UTF-8, so a server reading the text as latin1 would count 4
    // characters.
    EXPECT_EQ(query_value(conn(), "SELECT CHAR_LENGTH('😀')"), text("1"));
    EXPECT_EQ(query_all(conn(), "SELECT '😀é'").rows.at(0).at(0), text("😀é"));
}

TEST_F(MysqlTest, QueryOfACommandGivesNoColumnsAndNoRows) {
    Table table = query_all(conn(), "SET @b = 2");
    EXPECT_TRUE(table.columns.empty());
    EXPECT_TRUE(table.rows.empty());
    // Reading the variable back shows that the command ran, although it gave no columns.
    EXPECT_EQ(query_value(conn(), "SELECT @b"), text("2"));
}

TEST_F(MysqlTest, LocalFilesCannotBeRead) {
    ASSERT_FALSE(conn().execute("CREATE TEMPORARY TABLE f (line TEXT)"));
    // LOCAL makes the server ask the client for the file, so a refusal has to surface as an error;
    // the count below confirms no line was loaded.
    MaybeError failure = conn().execute("LOAD DATA LOCAL INFILE '/etc/hostname' INTO TABLE f");
    ASSERT_TRUE(failure);
    EXPECT_EQ(query_value(conn(), "SELECT COUNT(*) FROM f"), text("0"));
}

// ---- connecting -----------------------------------------------------------

TEST_F(MysqlTest, PasswordWithSeparatorCharacters) {
    // Confirms that the configured password holds each of these characters. As SetUp has already
    // logged in with it, they reached the server intact.
    for (char c : std::string(" '@/:?")) {
        EXPECT_NE(settings_->password.find(c), std::string::npos) << "password lacks '" << c << "'";
    }
    // CURRENT_USER() names the matched account, so the server must define this user for host
    // 127.0.0.1.
    EXPECT_EQ(query_value(conn(), "SELECT CURRENT_USER()"), text(settings_->user + "@127.0.0.1"));
}

TEST_F(MysqlTest, ConnectionSpeaksUtf8mb4) {
    EXPECT_EQ(query_value(conn(), "SELECT @@character_set_client"), text("utf8mb4"));
    EXPECT_EQ(query_value(conn(), "SELECT CHAR_LENGTH('😀')"), text("1"));
}

struct ConnectCase {
    std::string label;
    // Edits one field of options that otherwise work, so the failure can only come from that
    // field.
    std::function<void(mysql::Options&)> change;
    std::string message_part;
};

// Lets the test framework print a case by its label.
std::ostream& operator<<(std::ostream& os, const ConnectCase& c) { return os << c.label; }

// Inherits the fixture's SetUp, so the unmodified options have connected once before a case breaks
// them.
class MysqlConnectErrors : public MysqlTest, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(MysqlConnectErrors, AreErrorsNotCrashes) {
    mysql::Options o = options();
    GetParam().change(o);
    auto connected = mysql::make_driver(o)->connect();
    ASSERT_FALSE(connected);
    EXPECT_NE(connected.error().message.find(GetParam().message_part), std::string::npos)
        << connected.error().message;
}

// Wrong credentials and databases are refused by the server, with its own error numbers. "33o6"
// contains a letter, and 65536 is one above the highest port. The labels become part of the test
// names, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Client, MysqlConnectErrors,
    ::testing::Values(
        ConnectCase{"wrong_password", [](auto& o) { o.password += "x"; },
                    "Error 1045: Access denied for user 'velq'@'127.0.0.1' (using password: YES)"},
        ConnectCase{"unknown_database", [](auto& o) { o.database = "velq_nope"; }, "Error 1044: "},
        ConnectCase{"port_not_a_number", [](auto& o) { o.port = "33o6"; }, "invalid port \"33o6\""},
        ConnectCase{"port_out_of_range", [](auto& o) { o.port = "65536"; }, "invalid port"},
        ConnectCase{"nothing_listening", [](auto& o) { o.port = "1"; }, "Error 2002: "}),
    [](const auto& info) { return info.param.label; });

// ---- broken connections ---------------------------------------------------

TEST_F(MysqlTest, KilledConnectionIsNotUsable) {
    // Fetched first, since a killed connection can no longer be asked for its id.
    const std::int64_t id = connection_id(conn());
    ASSERT_TRUE(conn().usable());

    auto other = connect();
    ASSERT_TRUE(other);
    ASSERT_FALSE(other->execute("KILL CONNECTION " + std::to_string(id)));

    // The kill may take effect shortly after the command returns, so the check is repeated until
    // it holds.
    EXPECT_TRUE(eventually([&] { return !conn().usable(); }));
    MaybeError failure = conn().execute("SELECT 1");
    EXPECT_TRUE(failure);  // an error, not a crash
}

TEST_F(MysqlTest, PoolReplacesAKilledIdleConnection) {
    Database db(mysql::make_driver(options()), PoolOptions{});
    std::string first_id;
    {
        // The rows hold a pooled connection. Leaving the block gives it back, which the idle count
        // of 1 below confirms.
        auto rows = db.query("SELECT CONNECTION_ID()");
        ASSERT_TRUE(rows) << rows.error().message;
        ASSERT_TRUE(rows.value().next());
        first_id = std::get<std::string>(rows.value().row()[0]);
    }
    ASSERT_EQ(db.pool().idle_count(), 1u);

    // The fixture's own connection is outside this pool, so it can kill the pooled one.
    ASSERT_FALSE(conn().execute("KILL CONNECTION " + first_id));
    // Waits until the server no longer lists the connection, so the pool faces one that is gone
    // rather than one still closing.
    ASSERT_TRUE(eventually([&] {
        return query_value(conn(), "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + first_id) ==
               text("0");
    }));

    // The caller sees no error: the pool must notice the dead connection and open another, which
    // the differing id proves.
    auto rows = db.query("SELECT CONNECTION_ID()");
    ASSERT_TRUE(rows) << rows.error().message;
    ASSERT_TRUE(rows.value().next());
    EXPECT_NE(std::get<std::string>(rows.value().row()[0]), first_id);
}

TEST_F(MysqlTest, LostConnectionWhileReadingEndsTheRowsWithAnError) {
    // Has to be read now, because the connection is busy once the result below is open.
    const std::int64_t id = connection_id(conn());
    // Enough rows before the pause to fill the server's network buffer, so the
    // result set is open and partly delivered when the connection dies.
    auto result = conn().query(
        "SELECT seq, REPEAT('x', 200), IF(seq = 150, SLEEP(30), 0) FROM seq_1_to_200");
    // Rows 1 to 149 carry over 200 bytes each, about 30 KB, before row 150 sleeps.
    ASSERT_TRUE(result) << result.error().message;

    auto other = connect();
    ASSERT_TRUE(other);
    // Killing only once the server reports the sleep makes sure the statement is cut off midway,
    // not before it starts or after it ends.
    ASSERT_TRUE(eventually([&] {
        return query_value(*other, "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " +
                                       std::to_string(id) + " AND STATE = 'User sleep'") == text("1");
    }));
    ASSERT_FALSE(other->execute("KILL CONNECTION " + std::to_string(id)));

    Table table = read_all(*result.value());
    // How many rows arrive depends on buffering, so only the bounds are checked: at least one, but
    // fewer than 200.
    EXPECT_GT(table.rows.size(), 0u);
    EXPECT_LT(table.rows.size(), 200u);
    ASSERT_TRUE(table.error);
    EXPECT_EQ(table.error->message.rfind("Error ", 0), 0u) << table.error->message;
    // Closes the result before the connection is asked about its state; closing must cope with the
    // lost connection and not make it usable again.
    result.value().reset();
    EXPECT_FALSE(conn().usable());
}

}  // namespace
}  // namespace velq::sql::testing
