// A connection keeps the statements it prepared for a query text and runs them
// again for the same text: the answers must be those of a fresh statement, also
// after the schema or the data changed in between.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/sqlite/support.hpp"

namespace velq::sql::testing {
namespace {

class SqliteStatementReuseTest : public ::testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<Database> db = open_sqlite(dir.file("reuse.db"));
};

TEST_F(SqliteStatementReuseTest, SeesColumnsAddedSinceTheLastRun) {
    ASSERT_FALSE(db->execute("CREATE TABLE t(a INT4); INSERT INTO t VALUES (1)"));
    EXPECT_EQ(column_names(query_all(*db, "SELECT * FROM t")), (std::vector<std::string>{"a"}));
    ASSERT_FALSE(db->execute("ALTER TABLE t ADD COLUMN b TIMESTAMP"));
    Table table = query_all(*db, "SELECT * FROM t");
    EXPECT_EQ(column_names(table), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(column_types(table), (std::vector<std::string>{"INT4", "TIMESTAMP"}));
    ASSERT_EQ(table.rows.size(), 1u);
    EXPECT_EQ(table.rows[0], (std::vector<Value>{std::int64_t{1}, Null{}}));
}

TEST_F(SqliteStatementReuseTest, DroppedTableFailsAsAFreshStatementWould) {
    ASSERT_FALSE(db->execute("CREATE TABLE t(a)"));
    EXPECT_TRUE(query_all(*db, "SELECT a FROM t").rows.empty());
    ASSERT_FALSE(db->execute("DROP TABLE t"));
    Result<Rows> rows = db->query("SELECT a FROM t");
    ASSERT_FALSE(rows.ok());
    EXPECT_EQ(rows.error().message, "SQL logic error: no such table: t (1)");
    // And works again once the table is back, with its new shape.
    ASSERT_FALSE(db->execute("CREATE TABLE t(a TEXT); INSERT INTO t VALUES ('x')"));
    EXPECT_EQ(single_value(*db, "SELECT a FROM t"), Value{std::string("x")});
}

TEST_F(SqliteStatementReuseTest, RunsFromTheStartEachTime) {
    ASSERT_FALSE(db->execute("CREATE TABLE t(a); INSERT INTO t VALUES (1), (2), (3)"));
    // The first run stops after one row: the next must not go on from there.
    {
        Result<Rows> rows = db->query("SELECT a FROM t ORDER BY a");
        ASSERT_TRUE(rows.ok());
        ASSERT_TRUE(rows.value().next());
    }
    ASSERT_FALSE(db->execute("INSERT INTO t VALUES (4)"));
    Table table = query_all(*db, "SELECT a FROM t ORDER BY a");
    ASSERT_EQ(table.rows.size(), 4u);
    EXPECT_EQ(table.rows[0][0], Value{std::int64_t{1}});
    EXPECT_EQ(table.rows[3][0], Value{std::int64_t{4}});
}

TEST_F(SqliteStatementReuseTest, ManyTextsInTurnEachGetTheirOwnAnswer) {
    // More texts than a connection keeps, twice round: none answers for another.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 20; ++i) {
            EXPECT_EQ(single_value(*db, "SELECT " + std::to_string(i)), Value{std::int64_t{i}});
        }
    }
}

// Texts that differ only in a number compared with `=` share one statement: each
// still gets the rows of a statement of its own (the number in brackets is left
// as it is), whatever the column's affinity, and also where a partial index
// holds for one number only.
TEST_F(SqliteStatementReuseTest, TextsDifferingInAComparedNumberEachGetTheirOwnRows) {
    ASSERT_FALSE(db->execute(
        "CREATE TABLE t(id INTEGER PRIMARY KEY, s TEXT, n NUMERIC, r REAL, b BLOB, x);"
        "INSERT INTO t VALUES (1, '1', 1, 1.0, x'31', 1), (2, '02', '2', 2.5, '2', '2'), (3, '3', 3.0, 3, 3, 3.0);"
        "CREATE INDEX only_two ON t(n) WHERE n = 2"));
    for (int round = 0; round < 2; ++round) {
        for (const std::string column : {"id", "s", "n", "r", "b", "x"}) {
            for (const std::string number : {"0", "1", "2", "3"}) {
                const std::string select = "SELECT id, " + column + " FROM t WHERE " + column + " = ";
                const Table shared = query_all(*db, select + number + " ORDER BY id");
                const Table own = query_all(*db, select + "(" + number + ") ORDER BY id");
                ASSERT_FALSE(shared.error) << shared.error->message;
                EXPECT_EQ(shared.rows, own.rows) << column << " = " << number;
                EXPECT_EQ(column_names(shared), column_names(own));
            }
        }
    }
    // Two numbers go to their own places.
    for (const auto& [first, second] : {std::pair{"3", "1"}, std::pair{"1", "3"}, std::pair{"2", "2"}}) {
        const std::string shared = std::string("SELECT id FROM t WHERE id = ") + first + " AND length(s) = " + second;
        const std::string own = std::string("SELECT id FROM t WHERE id = (") + first + ") AND length(s) = (" + second + ")";
        EXPECT_EQ(query_all(*db, shared).rows, query_all(*db, own).rows) << shared;
    }
    EXPECT_EQ(single_value(*db, "SELECT id FROM t WHERE id = 3 AND length(s) = 1"), Value{std::int64_t{3}});
    EXPECT_EQ(single_value(*db, "SELECT count(*) FROM t WHERE n = 2"), Value{std::int64_t{1}});
}

// Rows inserted through a shared statement hold what the text itself would have
// stored (the values in brackets are left as they are), in every affinity; and a
// string compared with `=` finds what it finds as a literal.
TEST_F(SqliteStatementReuseTest, InsertsAndStringsThroughASharedStatementStoreAndFindTheSame) {
    const std::string columns = "(i INTEGER, s TEXT, n NUMERIC, r REAL, b BLOB, x)";
    ASSERT_FALSE(db->execute("CREATE TABLE shared" + columns + "; CREATE TABLE own" + columns));
    for (const std::string value : {"5", "0", "'5'", "'05'", "'1e2'", "' 7'", "'abc'", "'it''s'", "''"}) {
        const std::string row = value + ", " + value + ", " + value + ", " + value + ", " + value + ", " + value;
        const std::string own_row = "(" + value + "), (" + value + "), (" + value + "), (" + value + "), (" + value +
                                    "), (" + value + ")";
        ASSERT_FALSE(db->execute("INSERT INTO shared VALUES (" + row + ")")) << value;
        ASSERT_FALSE(db->execute("INSERT INTO own VALUES (" + own_row + ")")) << value;
    }
    const std::string typed = "SELECT typeof(i), i, typeof(s), s, typeof(n), n, typeof(r), r, typeof(b), b, "
                              "typeof(x), x FROM ";
    const Table shared = query_all(*db, typed + "shared ORDER BY rowid");
    ASSERT_EQ(shared.rows.size(), 9u);
    EXPECT_EQ(shared.rows, query_all(*db, typed + "own ORDER BY rowid").rows);

    for (const std::string column : {"i", "s", "n", "r", "b", "x"}) {
        for (const std::string value : {"'5'", "'05'", "'abc'", "'it''s'", "'7'"}) {
            const std::string select = "SELECT rowid FROM own WHERE " + column + " = ";
            EXPECT_EQ(query_all(*db, select + value + " ORDER BY rowid").rows,
                      query_all(*db, select + "(" + value + ") ORDER BY rowid").rows)
                << column << " = " << value;
        }
    }
}

// A text the engine does not take with a placeholder in place of its number
// fails with its own words.
TEST_F(SqliteStatementReuseTest, AComparedNumberTheEngineRefusesKeepsItsOwnError) {
    ASSERT_FALSE(db->execute("CREATE TABLE t(id INTEGER PRIMARY KEY)"));
    Result<Rows> rows = db->query("SELECT id FROM t WHERE id = 5 5");
    ASSERT_FALSE(rows.ok());
    EXPECT_EQ(rows.error().message, "SQL logic error: near \"5\": syntax error (1)");
}

}  // namespace
}  // namespace velq::sql::testing
