// /query on an SQLite file: value forms by declared type, scan errors, how a
// statement is classed as query or command, and the replies of each path.

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>

#include "support/shared_server.hpp"
#include "support/databases.hpp"
#include "support/velq_server.hpp"

namespace velq::test {
namespace {

// Checks /query against an SQLite database, mostly by creating a table, storing a literal and
// comparing the exact reply to a SELECT. Tests on this fixture use one server started without
// extra settings and never drop their tables, so each table needs a name of its own. The case
// tables feed one test body per topic: value forms, scan errors, failing rows, shapes and
// statement kinds. The debug tests start servers of their own, since they set DEBUG and compare
// the log. There messages_of turns the raw log into whole messages that can be counted before and
// after a request.
class SqliteQuery : public SharedServer<SqliteQuery> {
public:
    static Environment environment() { return {}; }
};

// ---- values by declared type ----------------------------------------------

struct ValueCase {
    // Used for the test name and, after a prefix, for the table name. It goes into SQL unquoted,
    // so it must be letters and digits and unique even when case is ignored, as SQLite table names
    // are.
    const char* name;
    const char* declared;  // the column's declared type
    const char* stored;    // SQL literal stored in it
    std::string json;      // the JSON value that comes back
};
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class SqliteValues : public SqliteQuery, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(SqliteValues, ComeBackInTheFormOfTheirDeclaredType) {
    const ValueCase& c = GetParam();
    const std::string table = std::string("v_") + c.name;
    // The declared type is copied as written, because its exact spelling is what is being tested.
    // An empty one leaves just "(v )", which SQLite accepts as a column without a type.
    run("CREATE TABLE " + table + " (v " + c.declared + ")");
    // The literal passes through SQLite's column affinity on its way in. Text that is no number,
    // such as 'TRUE' in a bool column, stays text, and a blob such as x'31' stays a blob, so the
    // holders see those forms and not just integers.
    run("INSERT INTO " + table + " VALUES (" + c.stored + ")");
    auto response = server->query("SELECT v FROM " + table);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->header("Content-Type").value_or(""), "application/json");
    EXPECT_EQ(response->body, success_rows(R"([{"v":)" + c.json + "}]"));
}

// The whole declared type has to match, so INT4(4), INTEGER and BOOLEAN fall back to quoted text.
// The INT4 holder takes the full 64-bit range and also reads digits from bytes: x'2d37' is the
// text -7. Date columns turn text they can parse into the T form, with Z when no offset is given.
// What they cannot parse comes back as stored, like 'not a date', the impossible 2024-02-30 or a
// plain integer. The same date text in a TEXT column is left alone.
INSTANTIATE_TEST_SUITE_P(
    DeclaredTypes, SqliteValues,
    ::testing::Values(
        // Only BOOL and INT4, in any case, choose the boolean and integer holders.
        ValueCase{"BoolOne", "bool", "1", "true"},
        ValueCase{"BoolZero", "BOOL", "0", "false"},
        ValueCase{"BoolWordTrue", "Bool", "'TRUE'", "true"},
        ValueCase{"BoolLetterF", "bool", "'f'", "false"},
        ValueCase{"BoolBytesOne", "bool", "x'31'", "true"},
        ValueCase{"BoolNull", "bool", "NULL", "false"},
        ValueCase{"Int4", "INT4", "7", "7"},
        ValueCase{"Int4LowerCaseNegative", "int4", "-42", "-42"},
        ValueCase{"Int4Max", "INT4", "9223372036854775807", "9223372036854775807"},
        ValueCase{"Int4FromBytes", "INT4", "x'2d37'", "-7"},
        ValueCase{"Int4Null", "INT4", "NULL", "0"},
        ValueCase{"Integer", "INTEGER", "8", "\"8\""},
        ValueCase{"Boolean", "BOOLEAN", "1", "\"1\""},
        ValueCase{"Int4WithLength", "INT4(4)", "5", "\"5\""},
        ValueCase{"Real", "REAL", "1e6", "\"1e+06\""},
        ValueCase{"RealFraction", "REAL", "2.5", "\"2.5\""},
        ValueCase{"RealSmall", "REAL", "0.0000015", "\"1.5e-06\""},
        ValueCase{"RealInfinity", "REAL", "1e999", "\"+Inf\""},
        ValueCase{"DatetimeBlank", "datetime", "'2024-01-31 13:45:07'", "\"2024-01-31T13:45:07Z\""},
        ValueCase{"DatetimeOffset", "DATETIME", "'2024-01-31T13:45:07.5+02:00'", "\"2024-01-31T13:45:07.5+02:00\""},
        ValueCase{"DatetimeZ", "DATETIME", "'2024-01-31 13:45:07Z'", "\"2024-01-31T13:45:07Z\""},
        ValueCase{"DatetimeMinutes", "DATETIME", "'2024-01-31 13:45'", "\"2024-01-31T13:45:00Z\""},
        ValueCase{"DatetimeNanoseconds", "DATETIME", "'2024-01-31 13:45:07.123456789'",
                  "\"2024-01-31T13:45:07.123456789Z\""},
        ValueCase{"DatetimeOwnForm", "DATETIME", "'2024-01-31 13:45:07.5 +0100 CET'", "\"2024-01-31T13:45:07.5+01:00\""},
        ValueCase{"DatetimeNotADate", "DATETIME", "'not a date'", "\"not a date\""},
        ValueCase{"DatetimeImpossibleDay", "DATETIME", "'2024-02-30'", "\"2024-02-30\""},
        ValueCase{"DatetimeInteger", "DATETIME", "1700000000", "\"1700000000\""},
        ValueCase{"Date", "DATE", "'2024-01-31'", "\"2024-01-31T00:00:00Z\""},
        ValueCase{"Timestamp", "timestamp", "'2024-07-01T00:00:00'", "\"2024-07-01T00:00:00Z\""},
        ValueCase{"TextDateIsNoDate", "TEXT", "'2024-01-31 13:45:07'", "\"2024-01-31 13:45:07\""},
        ValueCase{"Varchar", "VARCHAR(20)", "'x'", "\"x\""},
        ValueCase{"TextNull", "TEXT", "NULL", "\"\""},
        ValueCase{"DatetimeNull", "DATETIME", "NULL", "\"\""},
        ValueCase{"HtmlEscaped", "TEXT", "'<a&b>'", R"("\u003ca\u0026b\u003e")"},
        ValueCase{"Unicode", "TEXT", "'é€😀'", "\"é€😀\""},
        ValueCase{"BlobInvalidUtf8", "BLOB", "x'ff61'", R"("\ufffda")"},
        ValueCase{"NoDeclaredType", "", "3", "\"3\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SqliteQuery, ExpressionsHaveNoDeclaredTypeAndGiveText) {
    // SQLite reports a declared type only for a result column taken straight from a table column.
    // Computed values therefore come back as text: 1 = 1 gives "1" and not true, and the blob
    // x'41' gives its byte as "A".
    auto response = server->query("SELECT 1 AS i, 1.5 AS r, NULL AS n, 'x' AS t, x'41' AS b, 1 = 1 AS c");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, success_rows(R"([{"b":"A","c":"1","i":"1","n":"","r":"1.5","t":"x"}])"));
}

// ---- scan errors ------------------------------------------------------------

struct ScanCase {
    // Also the end of the table name, as with the value cases.
    const char* name;
    const char* declared;
    const char* stored;
    std::string message;  // as it appears inside the JSON string
};
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class SqliteScanErrors : public SqliteQuery, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(SqliteScanErrors, FailTheWholeQuery) {
    const ScanCase& c = GetParam();
    const std::string table = std::string("s_") + c.name;
    run("CREATE TABLE " + table + " (b " + c.declared + ")");
    // A good row first: it must not come back with the error.
    run("INSERT INTO " + table + " VALUES (1), (" + c.stored + ")");
    // Reading in rowid order makes sure the good row is converted before the bad one. In any other
    // order the test would not show that rows already read are given up.
    auto response = server->query("SELECT b FROM " + table + " ORDER BY rowid");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    // The body must be the error alone, with no trace of the first row, under the status 200
    // checked above.
    EXPECT_EQ(response->body, error_body(c.message));
}

// The bool holder takes 0 and 1 but no other number, so 2, -1 and 1.5 all fail. The message shows
// the kind of value: an integer stands bare, text is quoted, and a real is followed by (float64).
// The int4 holder names the kind in words and quotes the value in both cases. SQLite stores 'abc'
// and 1.5 unchanged in an INT4 column, which is how they reach the holder at all.
INSTANTIATE_TEST_SUITE_P(
    Holders, SqliteScanErrors,
    ::testing::Values(
        ScanCase{"BoolTwo", "bool", "2",
                 R"(sql: Scan error on column index 0, name \"b\": sql/driver: couldn't convert 2 into type bool)"},
        ScanCase{"BoolYes", "bool", "'yes'",
                 R"(sql: Scan error on column index 0, name \"b\": sql/driver: couldn't convert \"yes\" into type bool)"},
        ScanCase{"BoolMinusOne", "BOOL", "-1",
                 R"(sql: Scan error on column index 0, name \"b\": sql/driver: couldn't convert -1 into type bool)"},
        ScanCase{"BoolReal", "BOOL", "1.5",
                 R"(sql: Scan error on column index 0, name \"b\": sql/driver: couldn't convert 1.5 (float64) into type bool)"},
        ScanCase{"Int4Text", "INT4", "'abc'",
                 R"(sql: Scan error on column index 0, name \"b\": converting driver.Value type string (\"abc\") to a int64: invalid syntax)"},
        ScanCase{"Int4Real", "INT4", "1.5",
                 R"(sql: Scan error on column index 0, name \"b\": converting driver.Value type float64 (\"1.5\") to a int64: invalid syntax)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SqliteQuery, ScanErrorNamesTheColumnIndexAndQuotesItsName) {
    // Inside a quoted SQL identifier a doubled quote stands for one, so the column name is three
    // characters: q, a quote and a backslash. Both special characters need escaping in the message
    // and again in JSON.
    run(R"(CREATE TABLE quoted (a TEXT, "q""\" BOOL))");
    // The 5 is what fails. The text in the first column converts well and only moves the failing
    // column to index 1.
    run("INSERT INTO quoted VALUES ('x', 5)");
    auto response = server->query(R"(SELECT a, "q""\" FROM quoted)");
    ASSERT_TRUE(response);
    // The name is "q\"\\" once quoted for the message, then escaped again by JSON.
    EXPECT_EQ(response->body,
              error_body(R"(sql: Scan error on column index 1, name \"q\\\"\\\\\": sql/driver: couldn't convert 5 into type bool)"));
}

// A row fails as a whole: every column is converted, also one whose name a later
// column takes over, and the first failing column by index names the error,
// whatever the order of the keys.
struct FailingRowCase {
    const char* name;
    const char* columns;  // of the table
    const char* stored;   // one row
    const char* select;   // the column list
    std::string message;  // as it appears inside the JSON string
};
void PrintTo(const FailingRowCase& c, std::ostream* os) { *os << c.name; }

class SqliteFailingRows : public SqliteQuery, public ::testing::WithParamInterface<FailingRowCase> {};

TEST_P(SqliteFailingRows, NameTheirFirstFailingColumn) {
    const FailingRowCase& c = GetParam();
    const std::string table = std::string("f_") + c.name;
    run("CREATE TABLE " + table + " (" + c.columns + ")");
    run("INSERT INTO " + table + " VALUES (" + c.stored + ")");
    // The select list is separate from the table's columns, so that a case can add a computed
    // column or repeat a name.
    auto response = server->query(std::string("SELECT ") + c.select + " FROM " + table);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, error_body(c.message));
}

// In the first case the reply would show only 'x' for b, yet the hidden 2 still fails the row. In
// the second both columns are bad: a sorts first as a key, but z has index 0 and is the one named.
// In the third the good columns on either side of n do not matter, and the index 1 counts from
// zero.
INSTANTIATE_TEST_SUITE_P(
    Rows, SqliteFailingRows,
    ::testing::Values(
        FailingRowCase{"HiddenByALaterColumn", "b BOOL", "2", "b, 'x' AS b",
                       R"(sql: Scan error on column index 0, name \"b\": sql/driver: couldn't convert 2 into type bool)"},
        FailingRowCase{"FirstByIndexNotByKey", "z BOOL, a INT4", "'yes', 'q'", "z, a",
                       R"(sql: Scan error on column index 0, name \"z\": sql/driver: couldn't convert \"yes\" into type bool)"},
        FailingRowCase{"AfterAGoodColumn", "a TEXT, n INT4, z BOOL", "'ok', 'q', 1", "a, n, z",
                       R"(sql: Scan error on column index 1, name \"n\": converting driver.Value type string (\"q\") to a int64: invalid syntax)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SqliteQuery, ManyRowsComeBackWholeAndInOrder) {
    // Large enough to make the reply more than two megabytes, so it cannot pass as one small
    // write.
    constexpr int count = 30000;
    run("CREATE TABLE many (i INT4, b BOOL, t TEXT, d DATETIME, n TEXT)");
    // A single statement fills the table: the recursive part counts from 1 to 30000 and every
    // column is derived from that number. It starts with WITH, so the service runs it as a
    // command.
    run("WITH RECURSIVE k(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM k WHERE v < " + std::to_string(count) +
        ") INSERT INTO many SELECT v, v % 2, 'row <' || v || '>', datetime('2024-01-01', '+' || v || ' minutes'),"
        " CASE WHEN v % 3 = 0 THEN NULL ELSE 'é' || v END FROM k");
    // The expected reply is computed separately from the same number v, with the keys in byte
    // order b, d, i, n, t and not in the column order of the table.
    std::string rows = "[";
    for (int v = 1; v <= count; ++v) {
        // Splits v minutes after midnight on 1 January. The last row, 30000, is 20 days and 1200
        // minutes, giving 2024-01-21T20:00:00Z, so the fixed month in the format below holds for
        // every row. A larger count could run past January.
        const int minutes = v % 60, hours = v / 60 % 24, days = v / 1440;
        char time[32];
        std::snprintf(time, sizeof time, "2024-01-%02dT%02d:%02d:00Z", 1 + days, hours, minutes);
        if (v != 1) rows += ',';
        rows += R"({"b":)" + std::string(v % 2 ? "true" : "false") + R"(,"d":")" + time + R"(","i":)" +
                std::to_string(v) + R"(,"n":")" + (v % 3 == 0 ? "" : "é" + std::to_string(v)) +
                R"(","t":"row \u003c)" + std::to_string(v) + R"(\u003e"})";
    }
    rows += "]";
    // The callback puts the long reply through the JSONP wrapper as well. ORDER BY i is what makes
    // a comparison with the numbered list possible.
    auto response = server->authorized("GET", "/query?callback=cb&sql=" + url_encode("SELECT * FROM many ORDER BY i"));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->header("Content-Type").value_or(""), "application/javascript");
    // A plain == keeps a mismatch from printing both bodies; the size and the first 200 characters
    // are shown instead.
    EXPECT_TRUE(response->body == "cb(" + success_rows(rows) + ");")
        << "reply of " << response->body.size() << " bytes starts " << response->body.substr(0, 200);
}

// ---- shapes -------------------------------------------------------------------

struct ShapeCase {
    const char* name;
    const char* statement;
    std::string rows;
};
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class SqliteShapes : public SqliteQuery, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(SqliteShapes, OfTheRowsList) {
    auto response = server->query(GetParam().statement);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, success_rows(GetParam().rows));
}

// All values are quoted, even plain numbers, because computed columns have no declared type here.
// When a text holds two statements, only the rows of the first come back.
INSTANTIATE_TEST_SUITE_P(
    Results, SqliteShapes,
    ::testing::Values(ShapeCase{"NoRowsIsAnEmptyArray", "SELECT 1 AS a WHERE 0", "[]"},
                      ShapeCase{"LaterDuplicateColumnWins", "SELECT 1 AS a, 2 AS a", R"([{"a":"2"}])"},
                      ShapeCase{"KeysInByteOrder", R"(SELECT 1 AS b, 2 AS "B", 3 AS a, 4 AS "_", 5 AS "é", 6 AS "Z")",
                                R"([{"B":"2","Z":"6","_":"4","a":"3","b":"1","é":"5"}])"},
                      ShapeCase{"RowsInOrder", "SELECT 1 AS n UNION ALL SELECT 2 UNION ALL SELECT 3",
                                R"([{"n":"1"},{"n":"2"},{"n":"3"}])"},
                      ShapeCase{"OnlyTheFirstStatementsRows", "SELECT 1 AS a; SELECT 2 AS b", R"([{"a":"1"}])"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- query or command -------------------------------------------------------

struct KindCase {
    const char* name;
    std::string statement;
    const char* content_type;
    std::string body;
};
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class SqliteStatementKinds : public SqliteQuery, public ::testing::WithParamInterface<KindCase> {};

TEST_P(SqliteStatementKinds, DecideTheReply) {
    const KindCase& c = GetParam();
    // POST, so that tabs, line feeds and every byte travel unchanged.
    auto response = server->authorized("POST", "/query", {{"Content-Type", "application/x-www-form-urlencoded"}},
                                       "sql=" + url_encode(c.statement));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->header("Content-Type").value_or(""), c.content_type);
    EXPECT_EQ(response->body, c.body);
    // Plain-text replies ask browsers not to guess another type.
    const bool plain = std::string(c.content_type).starts_with("text/plain");
    // Both directions are checked: a plain text reply must carry the header and a JSON reply must
    // not have it at all. The explicit optional is needed because a string literal and nullopt
    // have no common type for the conditional.
    EXPECT_EQ(response->header("X-Content-Type-Options"), plain ? std::optional<std::string>("nosniff") : std::nullopt);
}

// JSON replies carry no charset, unlike the plain text ones, and the comparison is on the full
// header value.
const char* const json_type = "application/json";
const char* const plain_type = "text/plain; charset=utf-8";

// The test for a query is strict: the word SELECT in any case, at the very start, followed by a
// blank. A tab or line feed after it, a blank or comment before it, or nothing behind it makes the
// text a command. A command that works still answers in JSON, so SELECT\n1 gives the success body
// without its row. Only a failing command switches to plain text with a closing line feed. The
// long s stands in a separate literal because the following e would otherwise be taken into the
// hex escape.
INSTANTIATE_TEST_SUITE_P(
    Classes, SqliteStatementKinds,
    ::testing::Values(
        KindCase{"UpperCaseSelect", "SELECT 'q' AS v", json_type, success_rows(R"([{"v":"q"}])")},
        KindCase{"LowerCaseSelect", "select 'q' AS v", json_type, success_rows(R"([{"v":"q"}])")},
        KindCase{"MixedCaseSelect", "sElEcT 'q' AS v", json_type, success_rows(R"([{"v":"q"}])")},
        // U+017F LATIN SMALL LETTER LONG S upper-cases to S: a query, so its failure
        // comes back as JSON through the envelope, not as the command's plain text.
        KindCase{"LongSIsAQuery", "\xC5\xBF" "elect 1 AS x", json_type,
                 error_body(R"(SQL logic error: near \")" "\xC5\xBF" R"(elect\": syntax error (1))")},
        KindCase{"LeadingBlankIsACommand", " SELECT 1", json_type, command_ok},
        KindCase{"TabAfterSelectIsACommand", "SELECT\t1", json_type, command_ok},
        KindCase{"LineFeedAfterSelectIsACommand", "SELECT\n1", json_type, command_ok},
        KindCase{"WithIsACommand", "WITH a AS (SELECT 1) SELECT * FROM a", json_type, command_ok},
        KindCase{"LineCommentIsACommand", "-- c\nSELECT 1", json_type, command_ok},
        KindCase{"BlockCommentIsACommand", "/* c */SELECT 1", json_type, command_ok},
        KindCase{"BlanksOnlyGoToTheDatabase", "   ", json_type, command_ok},
        KindCase{"ParenthesisIsACommand", "(SELECT 1)", plain_type,
                 error_body(R"(SQL logic error: near \"(\": syntax error (1))") + "\n"},
        KindCase{"SelectWithoutBlankIsACommand", "SELECT", plain_type,
                 error_body("SQL logic error: incomplete input (1)") + "\n"},
        KindCase{"FailingQuery", "SELECT * FROM nope", json_type, error_body("SQL logic error: no such table: nope (1)")},
        // The third row fails after two were read: the whole query fails.
        KindCase{"FailureAfterSomeRows", "SELECT json(column1) AS j FROM (VALUES ('1'), ('2'), ('{'))", json_type,
                 error_body("SQL logic error: malformed JSON (1)")},
        KindCase{"FailingCommand", "DELETE FROM nope", plain_type,
                 error_body("SQL logic error: no such table: nope (1)") + "\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SqliteQuery, FailingCommandIsNeverJsonpButFailingQueryIs) {
    // The callback is given here too, yet the reply must be the bare error in plain text: a
    // failing command bypasses the wrapper.
    auto command = server->authorized("GET", "/query?callback=cb&sql=" + url_encode("DELETE FROM nope"));
    ASSERT_TRUE(command);
    EXPECT_EQ(command->status, 200);
    EXPECT_EQ(command->header("Content-Type").value_or(""), plain_type);
    EXPECT_EQ(command->body, error_body("SQL logic error: no such table: nope (1)") + "\n");

    auto query = server->authorized("GET", "/query?callback=cb&sql=" + url_encode("SELECT * FROM nope"));
    ASSERT_TRUE(query);
    EXPECT_EQ(query->status, 200);
    EXPECT_EQ(query->header("Content-Type").value_or(""), "application/javascript");
    EXPECT_EQ(query->body, "cb(" + error_body("SQL logic error: no such table: nope (1)") + ");");

    // A succeeding command goes through the envelope, so it is JSONP.
    auto ok = server->authorized("GET", "/query?callback=cb&sql=" + url_encode("CREATE TABLE IF NOT EXISTS j (a)"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->body, "cb(" + command_ok + ");");
}

TEST_F(SqliteQuery, CommandsReportNeitherRowCountNorId) {
    run("CREATE TABLE counted (a INTEGER PRIMARY KEY, b TEXT)");
    run("INSERT INTO counted (b) VALUES ('x'), ('y'), ('z')");
    // No row has an id above 100, so this changes nothing. Its reply has to equal that of the
    // update below, which changes three rows.
    auto none = server->query("UPDATE counted SET b = 'n' WHERE a > 100");
    auto many = server->query("UPDATE counted SET b = 'm'");
    ASSERT_TRUE(none && many);
    EXPECT_EQ(none->body, command_ok);
    EXPECT_EQ(many->body, command_ok);
    // DISTINCT folds the three rows into one, and that happens only if all of them hold the same
    // value. A single 'm' thus proves that the second update reached every row and the first none.
    auto check = server->query("SELECT DISTINCT b FROM counted");
    ASSERT_TRUE(check);
    EXPECT_EQ(check->body, success_rows(R"([{"b":"m"}])"));
}

TEST_F(SqliteQuery, CommandRowsAreDiscarded) {
    // A statement that yields rows but is not a query reports only success.
    auto response = server->query("PRAGMA table_info(counted)");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, command_ok);
}

// ---- debug lines --------------------------------------------------------------

std::vector<std::string> messages_of(const std::string& log) {
    // Each line: "YYYY/MM/DD HH:MM:SS message"; lines without that prefix continue a message.
    static const std::regex prefix(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
    // Messages are kept in log order and without their time stamps, so they can be compared with
    // fixed text.
    std::vector<std::string> messages;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        std::smatch match;
        if (std::regex_search(line, match, prefix)) {
            // The pattern is anchored at the start of the line, so the length of the match is also
            // the position where the message begins, 20 characters in.
            messages.push_back(line.substr(match.length()));
        } else if (!messages.empty()) {
            // getline removed the line feed, so it is put back when joining. This is how the
            // logged statement SELECT\n2 becomes one message again. Lines ahead of the first time
            // stamp have no message to join and are dropped.
            messages.back() += "\n" + line;
        }
    }
    return messages;
}

TEST(SqliteQueryDebug, LogsTheStatementAndTheDataMap) {
    // A server of its own, because the shared one runs without DEBUG and other tests would add to
    // its log.
    VelqServer server(Environment{{"DEBUG", "yes"}});
    ASSERT_TRUE(server.started()) << server.process().log();
    const std::vector<std::pair<std::string, std::vector<std::string>>> steps = {
        {"SELECT 1 AS a, 'x' AS b", {"SELECT 1 AS a, 'x' AS b", "map[rows:[map[a:1 b:x]]]"}},
        {"CREATE TABLE d (f bool, n INT4, t TEXT)", {"CREATE TABLE d (f bool, n INT4, t TEXT)"}},
        {"INSERT INTO d VALUES (1, 7, 'a b'), (0, NULL, NULL)", {"INSERT INTO d VALUES (1, 7, 'a b'), (0, NULL, NULL)"}},
        {"select * FROM d", {"select * FROM d", "map[rows:[map[f:true n:7 t:a b] map[f:false n:0 t:]]]"}},
        {"SELECT 1 AS a WHERE 0", {"SELECT 1 AS a WHERE 0", "map[rows:[]]"}},
        // A failed query logs its statement only.
        {"SELECT * FROM nope", {"SELECT * FROM nope"}},
        {"SELECT\n2", {"SELECT\n2"}},
    };
    // A successful query adds its statement and then the data map, while a command adds only the
    // statement. SELECT\n2 has no map for that reason: the line feed makes it a command. In the
    // map a NULL INT4 shows as 0 and a NULL text as nothing after the colon.
    for (const auto& [statement, expected] : steps) {
        // Counted before the request is sent, so that the messages of earlier steps can be cut off
        // afterwards. The wait at the end of each step keeps a late line from slipping into the
        // next count.
        const std::size_t before = messages_of(server.process().log()).size();
        ASSERT_TRUE(server.query(statement));
        // The extra 1 is the authentication message that precedes each request's own lines. For
        // the first step, with two expected messages, the wait is for three more than before.
        const std::size_t wanted_count = before + 1 + expected.size();
        // The reply can arrive before its last log line is visible, so the test waits for the
        // number of messages and compares the content afterwards.
        server.process().wait_log([&](const std::string& log) { return messages_of(log).size() >= wanted_count; });
        auto messages = messages_of(server.process().log());
        // Takes everything that is new, not just the wanted number, so an unexpected extra message
        // also makes the comparison fail.
        std::vector<std::string> added(messages.begin() + static_cast<std::ptrdiff_t>(before), messages.end());
        std::vector<std::string> wanted{"Authenticating user..."};
        wanted.insert(wanted.end(), expected.begin(), expected.end());
        EXPECT_EQ(added, wanted) << statement;
    }
}

TEST(SqliteQueryDebug, NothingIsLoggedWithoutDebug) {
    // The capital letter is the point: only the exact value "yes" turns the debug lines on, and
    // any near miss counts as off.
    VelqServer server(Environment{{"DEBUG", "Yes"}});
    ASSERT_TRUE(server.started());
    const std::string before = server.process().log();
    ASSERT_TRUE(server.query("SELECT 'marker-statement' AS v"));
    // The whole log is compared, so neither the statement, its data map nor the authentication
    // message may appear.
    EXPECT_EQ(server.process().log(), before);
}

}  // namespace
}  // namespace velq::test
