// The SQLite database text: plain names, "file:" URIs and the _pragma option.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sql/sqlite/support.hpp"

namespace velq::sql::testing {
namespace {

class SqliteOptionsTest : public ::testing::Test {
protected:
    TempDir dir;
    const std::string path = dir.file("options.db");
};

TEST_F(SqliteOptionsTest, PlainNameEndsAtTheQuestionMark) {
    std::unique_ptr<Database> db = open_sqlite(path + "?_pragma=foreign_keys(1)");
    ASSERT_FALSE(db->execute("CREATE TABLE t(a)"));
    EXPECT_TRUE(std::filesystem::exists(path));
    // A single directory entry shows that no file was created under a name that still holds the
    // question mark and the option.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(SqliteOptionsTest, DefaultBusyTimeoutAndItsOverrides) {
    EXPECT_EQ(single_value(*open_sqlite(path), "PRAGMA busy_timeout"), Value{std::int64_t{5000}});
    // The third argument sets the driver's own busy timeout: 250 takes the place of the default
    // 5000 seen above.
    EXPECT_EQ(single_value(*open_sqlite(path, {}, 250), "PRAGMA busy_timeout"), Value{std::int64_t{250}});
    // The pragmas run after the driver's own setting.
    EXPECT_EQ(single_value(*open_sqlite(path + "?_pragma=busy_timeout(10000)"), "PRAGMA busy_timeout"),
              Value{std::int64_t{10000}});
}

TEST_F(SqliteOptionsTest, RepeatedPragmasAllRun) {
    std::unique_ptr<Database> db =
        open_sqlite(path + "?_pragma=busy_timeout(10000)&_pragma=journal_mode(WAL)&_pragma=foreign_keys(1)");
    EXPECT_EQ(single_value(*db, "PRAGMA journal_mode"), Value{std::string("wal")});
    EXPECT_EQ(single_value(*db, "PRAGMA foreign_keys"), Value{std::int64_t{1}});
    EXPECT_EQ(single_value(*db, "PRAGMA busy_timeout"), Value{std::int64_t{10000}});
}

TEST_F(SqliteOptionsTest, PragmaValuesAreUrlDecoded) {
    std::unique_ptr<Database> db = open_sqlite(path + "?_pragma=application_id%2842%29&other=ignored");
    EXPECT_EQ(single_value(*db, "PRAGMA application_id"), Value{std::int64_t{42}});
}

TEST_F(SqliteOptionsTest, PragmasRunOnEveryNewConnection) {
    std::unique_ptr<Database> db = open_sqlite(path + "?_pragma=foreign_keys(1)");
    Result<Lease> first = db->pool().acquire(Pool::Reuse::allowed);
    Result<Lease> second = db->pool().acquire(Pool::Reuse::fresh_only);
    ASSERT_TRUE(first.ok() && second.ok());
    for (Lease* lease : {&first.value(), &second.value()}) {
        Result<std::unique_ptr<ResultSet>> rows = (*lease)->query("PRAGMA foreign_keys");
        ASSERT_TRUE(rows.ok());
        ASSERT_TRUE(rows.value()->next());
        EXPECT_EQ(rows.value()->row()[0], Value{std::int64_t{1}});
    }
}

TEST_F(SqliteOptionsTest, FailingPragmaFailsTheConnection) {
    // The shape is right (NAME(VALUE)); the engine refuses it.
    std::unique_ptr<Database> db = open_sqlite(path + "?_pragma=journal_mode(1 2)");
    Status status = db->execute("CREATE TABLE t(a)");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->message, "SQL logic error: near \"2\": syntax error (1)");
    EXPECT_EQ(db->pool().open_count(), 0u);
}

TEST_F(SqliteOptionsTest, PragmaOfTheWrongShapeFailsTheConnection) {
    std::unique_ptr<Database> db = open_sqlite(path + "?_pragma=journal_mode(");
    Status status = db->execute("CREATE TABLE t(a)");
    ASSERT_TRUE(status);
    EXPECT_NE(status->message.find("_pragma=journal_mode("), std::string::npos) << status->message;
    EXPECT_EQ(db->pool().open_count(), 0u);
    // No file on disk means the missing closing parenthesis was noticed before the engine created
    // the database.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(SqliteOptionsTest, MalformedEscapeFailsTheConnection) {
    // An escape needs two hex digits, but here "(" follows the 2. The message is expected to quote
    // the text from the bad escape onwards.
    std::unique_ptr<Database> db = open_sqlite(path + "?_pragma=foreign_keys%2(1)");
    Status status = db->execute("CREATE TABLE t(a)");
    ASSERT_TRUE(status);
    EXPECT_NE(status->message.find("%2(1)"), std::string::npos) << status->message;
}

TEST_F(SqliteOptionsTest, FileUriGoesWholeToTheEngine) {
    // The table has to exist beforehand, because a mode=ro connection can neither create the file
    // nor add a table.
    ASSERT_FALSE(open_sqlite(path)->execute("CREATE TABLE t(a)"));

    // mode=ro is the engine's own URI parameter: only a URI can make the file read-only.
    std::unique_ptr<Database> read_only = open_sqlite("file:" + path + "?mode=ro&_pragma=foreign_keys(1)");
    EXPECT_EQ(single_value(*read_only, "PRAGMA foreign_keys"), Value{std::int64_t{1}});
    Status status = read_only->execute("INSERT INTO t VALUES (1)");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->message, "attempt to write a readonly database (8)");
}

TEST_F(SqliteOptionsTest, FileUriWithWalPragma) {
    std::unique_ptr<Database> db = open_sqlite("file:" + path + "?_pragma=journal_mode(WAL)");
    ASSERT_FALSE(db->execute("CREATE TABLE t(a); INSERT INTO t VALUES (1)"));
    EXPECT_EQ(single_value(*db, "PRAGMA journal_mode"), Value{std::string("wal")});
    // SQLite normally removes the -wal file when the last connection closes, so this check relies
    // on db still holding its connection.
    EXPECT_TRUE(std::filesystem::exists(path + "-wal"));
}

}  // namespace
}  // namespace velq::sql::testing
