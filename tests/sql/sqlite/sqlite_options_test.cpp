// The SQLite database text: plain names, "file:" URIs and the _pragma option.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "sql/sqlite/support.hpp"

namespace velq::sql::testing {
namespace {

using namespace std::chrono_literals;

class SqliteOptionsTest : public ::testing::Test {
protected:
    // Must stay declared before path, whose initializer calls dir.file(). GoogleTest builds a new
    // fixture for each test, so no test sees another's database.
    TempDir dir;
    const std::string path = dir.file("options.db");
};

TEST_F(SqliteOptionsTest, PlainNameEndsAtTheQuestionMark) {
    std::unique_ptr<Database> db = open_sqlite(path + "?_pragma=foreign_keys(1)");
    // execute() returns something that tests true on failure, so ASSERT_FALSE means the statement
    // succeeded.
    ASSERT_FALSE(db->execute("CREATE TABLE t(a)"));
    EXPECT_TRUE(std::filesystem::exists(path));
    // A single entry shows that the option text did not end up in the name of a second file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// Whether a write on `db` that meets another process's lock, held for `hold`,
// waits for it (and then succeeds) rather than failing.
bool waits_out_a_lock(Database& db, const std::string& file, std::chrono::milliseconds hold) {
    // Runs before the outsider takes its lock, since creating the table needs the write lock too.
    // IF NOT EXISTS lets several checks share one file.
    if (db.execute("CREATE TABLE IF NOT EXISTS waited (a)")) return false;
    sqlite3* outsider = nullptr;
    if (sqlite3_open(file.c_str(), &outsider) != SQLITE_OK) return false;
    sqlite3_exec(outsider, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
    // The insert blocks, so it gets its own thread; this one has to stay free to release the lock.
    auto write = std::async(std::launch::async, [&] { return db.execute("INSERT INTO waited VALUES (1)"); });
    // A timeout here means the insert was still pending after `hold`. With a 250 ms busy timeout
    // and a 600 ms hold, it would already have failed and the result would be false.
    const bool still_waiting = write.wait_for(hold) == std::future_status::timeout;
    // Has to come before write.get(), or the insert would wait on a lock that this thread still
    // holds.
    sqlite3_exec(outsider, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(outsider);
    return still_waiting && !write.get();
}

TEST_F(SqliteOptionsTest, DefaultBusyTimeoutAndItsOverrides) {
    EXPECT_TRUE(waits_out_a_lock(*open_sqlite(path), path, 600ms));  // 5 s by default
    // A shorter one of the driver's: the write fails once it has passed.
    auto brief = open_sqlite(path, {}, 250);
    ASSERT_FALSE(brief->execute("CREATE TABLE IF NOT EXISTS waited (a)"));
    sqlite3* outsider = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &outsider), SQLITE_OK);
    sqlite3_exec(outsider, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
    const auto started = std::chrono::steady_clock::now();
    MaybeError failure = brief->execute("INSERT INTO waited VALUES (1)");
    EXPECT_GE(std::chrono::steady_clock::now() - started, 250ms);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, "database is locked (5) (SQLITE_BUSY)");
    // Closing rolls back the open transaction and so frees the lock, which the next check needs to
    // write to the same file.
    sqlite3_close(outsider);
    // The pragmas run after the driver's own setting.
    EXPECT_TRUE(waits_out_a_lock(*open_sqlite(path + "?_pragma=busy_timeout(10000)", {}, 250), path, 600ms));
}

TEST_F(SqliteOptionsTest, RepeatedPragmasAllRun) {
    std::unique_ptr<Database> db =
        open_sqlite(path + "?_pragma=busy_timeout(10000)&_pragma=journal_mode(WAL)&_pragma=foreign_keys(1)", {}, 250);
    EXPECT_EQ(single_value(*db, "PRAGMA journal_mode"), Value{std::string("wal")});
    EXPECT_EQ(single_value(*db, "PRAGMA foreign_keys"), Value{std::int64_t{1}});
    EXPECT_TRUE(waits_out_a_lock(*db, path, 600ms));
}

TEST_F(SqliteOptionsTest, PragmaValuesAreUrlDecoded) {
    // %28 and %29 decode to parentheses, giving application_id(42). The unrelated parameter must
    // not cause an error.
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
    // The malformed option is refused before a database file is created.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(SqliteOptionsTest, MalformedEscapeFailsTheConnection) {
    // "%2(" is no valid escape, because "(" is not a hex digit. The error has to quote the text
    // undecoded.
    std::unique_ptr<Database> db = open_sqlite(path + "?_pragma=foreign_keys%2(1)");
    Status status = db->execute("CREATE TABLE t(a)");
    ASSERT_TRUE(status);
    EXPECT_NE(status->message.find("%2(1)"), std::string::npos) << status->message;
}

TEST_F(SqliteOptionsTest, FileUriGoesWholeToTheEngine) {
    // Creates the file and table first, because mode=ro does not create a missing database.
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
    // Checked while db is still open, as SQLite normally deletes the -wal file when the last
    // connection closes.
    EXPECT_TRUE(std::filesystem::exists(path + "-wal"));
}

}  // namespace
}  // namespace velq::sql::testing
