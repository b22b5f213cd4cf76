// What an SQLite connection carries from one user of the pool to the next: a
// transaction left open is rolled back, and a connection whose own state a
// statement changed (settings, attached databases, temporary objects) is not
// kept. Everything else keeps the connection, with its prepared statements.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/sql/sqlite/sqlite_driver.hpp"
#include "sql/sqlite/support.hpp"

namespace velq::sql::testing {
namespace {

class SqliteSessionTest : public ::testing::Test {
protected:
    // A failed connect is recorded but does not end the test, so callers must check the pointer
    // before using it.
    std::unique_ptr<Connection> connect(const std::string& options = "") {
        auto connected = sqlite::make_driver({path + options})->connect();
        if (!connected) {
            ADD_FAILURE() << connected.error().message;
            return nullptr;
        }
        return std::move(connected.value());
    }

    // The single value of a query on `connection`, read to its end.
    static Value value_of(Connection& connection, std::string_view statement) {
        auto result = connection.query(statement);
        if (!result) {
            ADD_FAILURE() << statement << ": " << result.error().message;
            return Null{};
        }
        if (!result.value()->next()) {
            ADD_FAILURE() << statement << ": no row";
            return Null{};
        }
        Value value = result.value()->row()[0];
        // Reading to the end matters beyond tidiness: statements after the first one in the text
        // run once its rows are used up. The value was copied out before this loop moves off its
        // row.
        while (result.value()->next()) {
        }
        return value;
    }

    TempDir dir;
    const std::string path = dir.file("session.db");
};

struct SessionCase {
    const char* name;
    std::string statement;
    bool kept;  // the connection may serve the next user
};
// GoogleTest finds this by overload and prints the case name in its messages instead of the raw
// bytes of the struct.
void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.name; }

class SqliteSessionCases : public SqliteSessionTest, public ::testing::WithParamInterface<SessionCase> {};

TEST_P(SqliteSessionCases, DecideWhetherTheConnectionIsKept) {
    auto connection = connect();
    ASSERT_TRUE(connection);
    ASSERT_FALSE(connection->execute("CREATE TABLE t(a)"));
    // This reset sets the baseline: creating an ordinary table leaves the connection reusable, so
    // a false answer further down must come from the statement of the case.
    ASSERT_TRUE(connection->reset());

    Status status = connection->execute(GetParam().statement);
    // The statement has to succeed, or the answer of reset() would say nothing about its effect.
    ASSERT_FALSE(status) << status->message;
    EXPECT_EQ(connection->reset(), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    Statements, SqliteSessionCases,
    ::testing::Values(
        SessionCase{"Select", "SELECT * FROM t", true},
        SessionCase{"Writes", "INSERT INTO t VALUES (1); UPDATE t SET a = 2; DELETE FROM t", true},
        SessionCase{"Schema", "CREATE TABLE u(b); CREATE INDEX ub ON u(b); CREATE VIEW w AS SELECT 1; DROP TABLE u", true},
        SessionCase{"TransactionInTheText", "BEGIN; INSERT INTO t VALUES (1); COMMIT", true},
        SessionCase{"TransactionLeftOpen", "BEGIN; INSERT INTO t VALUES (1)", true},
        SessionCase{"SavepointLeftOpen", "SAVEPOINT s; INSERT INTO t VALUES (1)", true},
        SessionCase{"PragmaRead", "PRAGMA journal_mode", true},
        SessionCase{"PragmaSet", "PRAGMA foreign_keys = ON", false},
        SessionCase{"PragmaSetByCall", "PRAGMA case_sensitive_like(1)", false},
        SessionCase{"PragmaOfASchema", "PRAGMA main.cache_size = 100", false},
        SessionCase{"Attach", "ATTACH ':memory:' AS side", false},
        SessionCase{"TempTable", "CREATE TEMP TABLE x(a)", false},
        SessionCase{"TableInTheTempSchema", "CREATE TABLE temp.x(a)", false},
        SessionCase{"TempView", "CREATE TEMP VIEW v AS SELECT 1", false},
        SessionCase{"TempTrigger", "CREATE TEMP TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END", false},
        SessionCase{"VirtualTableInTheTempSchema", "CREATE VIRTUAL TABLE temp.f USING fts5(a)", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SqliteSessionTest, PragmasOfTheDatabaseTextDoNotCount) {
    auto connection = connect("?_pragma=foreign_keys(1)&_pragma=busy_timeout(100)");
    ASSERT_TRUE(connection);
    ASSERT_FALSE(connection->execute("SELECT 1"));
    EXPECT_TRUE(connection->reset());
}

TEST_F(SqliteSessionTest, APragmaLaterInAQueryTextCounts) {
    auto connection = connect();
    ASSERT_TRUE(connection);
    EXPECT_EQ(value_of(*connection, "SELECT 1; PRAGMA foreign_keys = ON"), Value{std::int64_t{1}});
    EXPECT_FALSE(connection->reset());
}

TEST_F(SqliteSessionTest, ResetRollsBackWhatWasLeftOpenAndForgetsTheLastRowid) {
    auto connection = connect();
    auto other = connect();
    ASSERT_TRUE(connection && other);
    ASSERT_FALSE(connection->execute("CREATE TABLE t(a); INSERT INTO t VALUES (1)"));
    EXPECT_EQ(value_of(*connection, "SELECT last_insert_rowid()"), Value{std::int64_t{1}});
    // This insert stays uncommitted, and SQLite does not restore last_insert_rowid() on rollback,
    // so the 0 expected below needs more than a ROLLBACK.
    ASSERT_FALSE(connection->execute("BEGIN; INSERT INTO t VALUES (2)"));

    ASSERT_TRUE(connection->reset());
    EXPECT_EQ(value_of(*other, "SELECT count(*) FROM t"), Value{std::int64_t{1}});
    EXPECT_EQ(value_of(*connection, "SELECT last_insert_rowid()"), Value{std::int64_t{0}});
    // A new transaction can start: the old one is over.
    ASSERT_FALSE(connection->execute("BEGIN; INSERT INTO t VALUES (3); COMMIT"));
    // Row 2 went with the rollback, while 1 and 3 were committed and are visible to the other
    // connection.
    EXPECT_EQ(value_of(*other, "SELECT group_concat(a) FROM t"), Value{std::string("1,3")});
}

}  // namespace
}  // namespace velq::sql::testing
