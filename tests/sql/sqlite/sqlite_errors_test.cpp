// Error texts of the SQLite driver, which clients see unchanged.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "platform/sql/sqlite/handles.hpp"
#include "sql/sqlite/support.hpp"

namespace velq::sql::testing {
namespace {

// One failing statement and the exact text expected; as_query chooses between query() and
// execute(), which report errors through different types.
struct ErrorCase {
    const char* name;
    const char* statement;
    bool as_query;
    const char* message;
};

// The number in parentheses is SQLite's result code: 1 for a general error, 19 for a constraint.
// Where the engine gives details, they stand between the general text and the code.
const ErrorCase error_cases[] = {
    {"SyntaxError", "SELEC 1", false, "SQL logic error: near \"SELEC\": syntax error (1)"},
    {"MissingTable", "SELECT * FROM nope", true, "SQL logic error: no such table: nope (1)"},
    {"MissingColumn", "SELECT nope FROM u", true, "SQL logic error: no such column: nope (1)"},
    {"UniqueConstraint", "INSERT INTO u VALUES (1)", false,
     "constraint failed: UNIQUE constraint failed: u.id (19)"},
    {"NotNullConstraint", "INSERT INTO u VALUES (NULL)", false,
     "constraint failed: NOT NULL constraint failed: u.id (19)"},
    // A statement that fails on its first step fails the query itself.
    {"FirstStepFails", "SELECT abs(-9223372036854775808)", true, "SQL logic error: integer overflow (1)"},
    {"IncompleteInput", "SELECT (", true, "SQL logic error: incomplete input (1)"},
};

// GoogleTest finds this by its name and prints the case's name in place of the raw bytes of the
// struct.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class SqliteErrorTest : public ::testing::TestWithParam<ErrorCase> {
protected:
    TempDir dir;
    std::unique_ptr<Database> db = open_sqlite(dir.file("errors.db"));
};

TEST_P(SqliteErrorTest, HasTheEngineText) {
    const ErrorCase& c = GetParam();
    // The row with id 1 is what the UniqueConstraint case collides with; NOT NULL is spelled out
    // because SQLite otherwise allows NULL in such a primary key.
    ASSERT_FALSE(db->execute("CREATE TABLE u(id INT NOT NULL PRIMARY KEY); INSERT INTO u VALUES (1)"));

    Error error;
    if (c.as_query) {
        Result<Rows> rows = db->query(c.statement);
        ASSERT_FALSE(rows.ok());
        error = rows.error();
    } else {
        Status status = db->execute(c.statement);
        ASSERT_TRUE(status);
        error = *status;
    }
    EXPECT_EQ(error.message, c.message);
    // Database retries statements that fail with this flag set, so an error in the statement
    // itself must leave it false.
    EXPECT_FALSE(error.bad_connection);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, SqliteErrorTest, ::testing::ValuesIn(error_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SqliteOpenError, UnopenablePathFailsEveryStatement) {
    TempDir dir;
    // Two paths that cannot be opened as a database: an existing directory, and a file whose
    // parent directory does not exist.
    for (const std::string& path : {dir.path().string(), dir.file("missing/dir/x.db")}) {
        // Succeeds even for these paths, since a connection is first made when a statement needs
        // one; the error therefore shows on each statement below.
        std::unique_ptr<Database> db = open_sqlite(path);
        Status status = db->execute("CREATE TABLE t(a)");
        ASSERT_TRUE(status) << path;
        EXPECT_EQ(status->message, "unable to open database file (14)");

        Result<Rows> rows = db->query("SELECT 1");
        ASSERT_FALSE(rows.ok()) << path;
        EXPECT_EQ(rows.error().message, "unable to open database file (14)");
        // Both failed connects gave their slot back; leaked slots would in time leave later
        // callers waiting for ever.
        EXPECT_EQ(db->pool().open_count(), 0u);
    }
}

TEST(SqliteOpenError, OpeningTheHandleTouchesNoFile) {
    TempDir dir;
    std::unique_ptr<Database> db = open_sqlite(dir.file("later.db"));
    // Checked before any statement runs: creating the Database must not create the file, while the
    // first statement does.
    EXPECT_FALSE(std::filesystem::exists(dir.file("later.db")));
    ASSERT_FALSE(db->execute("CREATE TABLE t(a)"));
    EXPECT_TRUE(std::filesystem::exists(dir.file("later.db")));
}

// A lock held by another process (here a handle outside our pools, which our own
// connections' turn-taking does not know about) shows as SQLITE_BUSY.
TEST(SqliteBusy, LockedDatabaseNamesSqliteBusy) {
    TempDir dir;
    const std::string path = dir.file("busy.db");
    // No busy wait, so the lock shows at once.
    std::unique_ptr<Database> db = open_sqlite(path, {}, 0);
    ASSERT_FALSE(db->execute("CREATE TABLE t(a)"));
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    // Takes over the raw handle, so it is closed even when an assertion below leaves the test
    // early.
    const sqlite::DbHandle other(raw);
    // EXCLUSIVE takes the lock at once; a plain BEGIN would take none until its first read or
    // write, and the insert below would succeed.
    ASSERT_EQ(sqlite3_exec(other.get(), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    Status status = db->execute("INSERT INTO t VALUES (1)");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->message, "database is locked (5) (SQLITE_BUSY)");

    ASSERT_EQ(sqlite3_exec(other.get(), "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    // The same insert now succeeds, so the busy error was final for its own statement but did no
    // lasting harm to the pool.
    EXPECT_FALSE(db->execute("INSERT INTO t VALUES (1)"));
}

}  // namespace
}  // namespace velq::sql::testing
