// What the SQLite driver reports per column: declared type names and the value
// kind of each stored value.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/sqlite/support.hpp"

namespace velq::sql::testing {
namespace {

// Checks what a query hands back: column names, declared type names, value kinds, row order and
// errors. The table of cases feeds one parameterised test that creates a column, inserts a literal
// and reads it back; the query tests after it cover texts with several statements and failures
// part way through. Each test works on its own database file. Rows are pulled with next(), and a
// later statement in a query text takes effect only as the result is read, so a failure can arrive
// after good rows.
struct ValueCase {
    const char* name;
    const char* declared;  // column type as declared in CREATE TABLE
    // Pasted into the INSERT as SQL, so text values bring their own quotes and blobs are written
    // as x'..'.
    const char* literal;   // value inserted
    // The name the driver should report: the declared type in upper case, or empty when none was
    // declared.
    const char* type_name;
    Value expected;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

// The last TimePoint field is the offset from UTC in seconds, 0 here; the "+01:00" case below
// expects 3600 and so builds its value directly.
TimePoint utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ns = 0) {
    return TimePoint{y, mo, d, h, mi, s, ns, 0};
}

// The stored value decides the kind, not the declared type: x'6869' in a TEXT column stays a blob
// with the bytes "hi", and 't' in a bool column stays text. Text in a date column becomes a
// TimePoint only if it parses; fractions are in nanoseconds, so .123 gives 123000000. The invalid
// UTF-8 blob passes its length 4 explicitly, since the final zero byte would otherwise end the
// string after three bytes.
const ValueCase value_cases[] = {
    {"BoolInteger", "BOOL", "1", "BOOL", std::int64_t{1}},
    {"LowerCaseBoolText", "bool", "'t'", "BOOL", std::string("t")},
    {"Int4", "INT4", "42", "INT4", std::int64_t{42}},
    {"VarcharKeepsItsLength", "VARCHAR(20)", "'abc'", "VARCHAR(20)", std::string("abc")},
    {"IntegerNegative", "integer", "-7", "INTEGER", std::int64_t{-7}},
    {"Real", "REAL", "2.5", "REAL", 2.5},
    {"RealWithoutAffinity", "", "1e6", "", 1e6},
    {"TextUnicode", "TEXT", "'grüße ✓'", "TEXT", std::string("grüße ✓")},
    {"BlobInvalidUtf8", "BLOB", "x'c328ff00'", "BLOB", Bytes{std::string("\xc3\x28\xff\x00", 4)}},
    {"BlobInTextColumn", "TEXT", "x'6869'", "TEXT", Bytes{"hi"}},
    {"EmptyBlob", "BLOB", "x''", "BLOB", Bytes{}},
    {"NullInBoolean", "BOOLEAN", "NULL", "BOOLEAN", Null{}},
    {"NoDeclaredType", "", "'x'", "", std::string("x")},
    {"DatetimeWithBlank", "DATETIME", "'2024-01-31 13:45:07'", "DATETIME", utc(2024, 1, 31, 13, 45, 7)},
    {"LowerCaseDatetimeWithOffset", "datetime", "'2024-07-01T10:00:00.5+01:00'", "DATETIME",
     TimePoint{2024, 7, 1, 10, 0, 0, 500000000, 3600}},
    {"DateOnly", "DATE", "'2024-02-29'", "DATE", utc(2024, 2, 29)},
    {"TimestampHoursMinutes", "TIMESTAMP", "'2024-01-31 13:45'", "TIMESTAMP", utc(2024, 1, 31, 13, 45)},
    {"TimestampZulu", "TIMESTAMP", "'2024-01-31T13:45:07.123Z'", "TIMESTAMP", utc(2024, 1, 31, 13, 45, 7, 123000000)},
    {"UnparsableDateStaysText", "DATE", "'yesterday'", "DATE", std::string("yesterday")},
    {"IntegerInDateColumnStaysInteger", "DATE", "20240131", "DATE", std::int64_t{20240131}},
    {"NullInDateColumn", "DATE", "NULL", "DATE", Null{}},
    // Only the three exact names hold dates.
    {"TimestamptzIsNotADateType", "TIMESTAMPTZ", "'2024-01-31 13:45:07'", "TIMESTAMPTZ",
     std::string("2024-01-31 13:45:07")},
    {"DatetimeWithPrecisionIsNotADateType", "DATETIME(6)", "'2024-01-31 13:45:07'", "DATETIME(6)",
     std::string("2024-01-31 13:45:07")},
};

// Every case gets a new directory and database, so each can create its own table t. Members are
// destroyed in reverse order, which closes db before the directory is removed; keep dir first.
class SqliteValueTest : public ::testing::TestWithParam<ValueCase> {
protected:
    TempDir dir;
    std::unique_ptr<Database> db = open_sqlite(dir.file("values.db"));
};

TEST_P(SqliteValueTest, ReportsTypeNameAndValue) {
    const ValueCase& c = GetParam();
    // An empty declared type gives "CREATE TABLE t(c )", which SQLite accepts as a column without
    // a type.
    ASSERT_FALSE(db->execute(std::string("CREATE TABLE t(c ") + c.declared + ")"));
    ASSERT_FALSE(db->execute(std::string("INSERT INTO t VALUES(") + c.literal + ")"));

    Table table = query_all(*db, "SELECT c FROM t");
    EXPECT_EQ(column_names(table), std::vector<std::string>{"c"});
    EXPECT_EQ(column_types(table), std::vector<std::string>{c.type_name});
    // This has to be an ASSERT, because the next line indexes the first row.
    ASSERT_EQ(table.rows.size(), 1u);
    EXPECT_EQ(table.rows[0], std::vector<Value>{c.expected});
}

INSTANTIATE_TEST_SUITE_P(Sqlite, SqliteValueTest, ::testing::ValuesIn(value_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// As above, dir comes before db so that the database is closed before its directory goes away.
class SqliteQueryTest : public ::testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<Database> db = open_sqlite(dir.file("query.db"));
};

TEST_F(SqliteQueryTest, ExpressionsHaveNoTypeName) {
    Table table = query_all(*db, "SELECT 1 + 1 AS two, 'a' || 'b', NULL");
    // Without an alias, the source text of the expression serves as the column name.
    EXPECT_EQ(column_names(table), (std::vector<std::string>{"two", "'a' || 'b'", "NULL"}));
    EXPECT_EQ(column_types(table), (std::vector<std::string>{"", "", ""}));
    ASSERT_EQ(table.rows.size(), 1u);
    EXPECT_EQ(table.rows[0], (std::vector<Value>{std::int64_t{2}, std::string("ab"), Null{}}));
}

TEST_F(SqliteQueryTest, DuplicateColumnNamesAreKept) {
    Table table = query_all(*db, "SELECT 1 AS a, 2 AS a");
    EXPECT_EQ(column_names(table), (std::vector<std::string>{"a", "a"}));
    ASSERT_EQ(table.rows.size(), 1u);
    // Both values survive because a row is addressed by position; a lookup by name would have to
    // merge the two columns.
    EXPECT_EQ(table.rows[0], (std::vector<Value>{std::int64_t{1}, std::int64_t{2}}));
}

TEST_F(SqliteQueryTest, EmptyResultHasColumnsButNoRows) {
    ASSERT_FALSE(db->execute("CREATE TABLE t(a INT4, b TEXT)"));
    Table table = query_all(*db, "SELECT a, b FROM t");
    // Names and types come from the prepared statement, so they are available even though no row
    // was read.
    EXPECT_EQ(column_names(table), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(column_types(table), (std::vector<std::string>{"INT4", "TEXT"}));
    EXPECT_TRUE(table.rows.empty());
    EXPECT_FALSE(table.error);
}

TEST_F(SqliteQueryTest, RowsComeInOrderAndStopAtTheEnd) {
    ASSERT_FALSE(db->execute("CREATE TABLE t(a); INSERT INTO t VALUES (1), (2), (3)"));
    Result<Rows> rows = db->query("SELECT a FROM t ORDER BY a");
    ASSERT_TRUE(rows.ok());
    std::vector<Value> seen;
    while (rows.value().next()) seen.push_back(rows.value().row()[0]);
    EXPECT_EQ(seen, (std::vector<Value>{std::int64_t{1}, std::int64_t{2}, std::int64_t{3}}));
    // A finished statement must not start over.
    EXPECT_FALSE(rows.value().next());
    // next() returns false both at the end and on failure; error() tells the two apart.
    EXPECT_FALSE(rows.value().error());
}

TEST_F(SqliteQueryTest, ExecuteRunsEveryStatementAndDiscardsRows) {
    // The text mixes in a SELECT whose rows nobody reads, a comment, an empty statement and
    // trailing blanks. None of them may stop the run, so both inserts count.
    ASSERT_FALSE(db->execute("CREATE TABLE t(a);\n"
                             "INSERT INTO t VALUES (1); SELECT * FROM t; -- a comment\n"
                             "INSERT INTO t VALUES (2);;  "));
    EXPECT_EQ(single_value(*db, "SELECT count(*) FROM t"), Value{std::int64_t{2}});
}

TEST_F(SqliteQueryTest, ExecuteStopsAtTheFirstFailingStatement) {
    ASSERT_FALSE(db->execute("CREATE TABLE t(a)"));
    Status status = db->execute("INSERT INTO t VALUES (1); INSERT INTO nope VALUES (1); INSERT INTO t VALUES (2)");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->message, "SQL logic error: no such table: nope (1)");
    // The first insert stays, since each statement commits on its own outside a transaction, and
    // the third is not reached.
    EXPECT_EQ(single_value(*db, "SELECT group_concat(a) FROM t"), Value{std::string("1")});
}

TEST_F(SqliteQueryTest, QueryGivesTheFirstStatementsRowsAndThenRunsTheRest) {
    ASSERT_FALSE(db->execute("CREATE TABLE t(a); INSERT INTO t VALUES (1)"));
    // Twice: the second time the first statement is the kept one, and the rest must still run.
    for (std::int64_t count : {2, 3}) {
        // The table starts with one row and each round adds one, giving counts 2 and 3. The added
        // value is 2, so min(a) stays 1, and the row of SELECT 99 must not show up in the result.
        Table table = query_all(*db, "SELECT min(a) FROM t; INSERT INTO t VALUES (2); SELECT 99");
        ASSERT_EQ(table.rows.size(), 1u);
        EXPECT_EQ(table.rows[0][0], Value{std::int64_t{1}});
        EXPECT_FALSE(table.error);
        EXPECT_EQ(single_value(*db, "SELECT count(*) FROM t"), Value{count});
    }
}

TEST_F(SqliteQueryTest, QueryReportsALaterFailureAfterItsRowsAndRunsNothingAfterIt) {
    ASSERT_FALSE(db->execute("CREATE TABLE t(a); INSERT INTO t VALUES (1)"));
    Result<Rows> rows =
        db->query("SELECT a FROM t; INSERT INTO t VALUES (2); SELECT * FROM nope; INSERT INTO t VALUES (3)");
    // The query itself succeeds although its third statement cannot be prepared; the error
    // surfaces only while the rows are read.
    ASSERT_TRUE(rows.ok()) << rows.error().message;
    Table table = read_all(rows.value());
    EXPECT_EQ(table.rows.size(), 1u);
    ASSERT_TRUE(table.error);
    EXPECT_EQ(table.error->message, "SQL logic error: no such table: nope (1)");
    // The insert before the failing statement took effect and the one after it did not, hence
    // "1,2" without 3.
    EXPECT_EQ(single_value(*db, "SELECT group_concat(a) FROM t"), Value{std::string("1,2")});
}

TEST_F(SqliteQueryTest, QueryWithoutRowsStillRunsTheRest) {
    ASSERT_FALSE(db->execute("CREATE TABLE t(a)"));
    // Reading an empty result reaches the end at once, and that must still trigger the insert.
    Table table = query_all(*db, "SELECT a FROM t; INSERT INTO t VALUES (7)");
    EXPECT_TRUE(table.rows.empty());
    EXPECT_EQ(single_value(*db, "SELECT a FROM t"), Value{std::int64_t{7}});
}

TEST_F(SqliteQueryTest, QueryStopsAtANulByteAsExecuteDoes) {
    ASSERT_FALSE(db->execute("CREATE TABLE t(a)"));
    // Appending '\0' as a char keeps the zero byte inside the string along with the text behind
    // it. Only the insert before it may run, so the table holds 1 and not 2.
    query_all(*db, std::string("SELECT 1; INSERT INTO t VALUES (1)") + '\0' + "; INSERT INTO t VALUES (2)");
    EXPECT_EQ(single_value(*db, "SELECT group_concat(a) FROM t"), Value{std::string("1")});
}

TEST_F(SqliteQueryTest, QuerySkipsEmptyLeadingStatements) {
    // Empty statements and comments are passed over until one with content is found, and that one
    // supplies the rows.
    EXPECT_EQ(single_value(*db, "; /* nothing */ ; SELECT 5"), Value{std::int64_t{5}});
}

TEST_F(SqliteQueryTest, ReadFailurePartWayStopsTheRowsWithAnError) {
    ASSERT_FALSE(db->execute("CREATE TABLE t(a INTEGER);"
                             "INSERT INTO t VALUES (1), (2), (-9223372036854775808)"));
    // The smallest 64-bit integer has no positive counterpart, so abs() overflows on it. Ordering
    // by rowid puts that row last, after 1 and 2 have been delivered.
    Result<Rows> rows = db->query("SELECT abs(a) FROM t ORDER BY rowid");
    ASSERT_TRUE(rows.ok());
    Table table = read_all(rows.value());
    EXPECT_EQ(table.rows.size(), 2u);
    ASSERT_TRUE(table.error);
    EXPECT_EQ(table.error->message, "SQL logic error: integer overflow (1)");
}

}  // namespace
}  // namespace velq::sql::testing
