// Many threads sharing one Database over one SQLite file, in both journal modes.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "sql/sqlite/support.hpp"

namespace velq::sql::testing {
namespace {

class SqliteConcurrencyTest : public ::testing::TestWithParam<const char*> {
protected:
    TempDir dir;
    // The parameter is appended to the file name: empty keeps the default journal, the other value
    // switches to WAL. Built from dir, so it must stay declared after it.
    std::unique_ptr<Database> db = open_sqlite(dir.file("shared.db") + GetParam(), PoolOptions{16, 16});

    // A Status holds an error when the statement failed and is empty on success, hence
    // ASSERT_FALSE.
    void SetUp() override { ASSERT_FALSE(db->execute("CREATE TABLE t(id INTEGER PRIMARY KEY, who INTEGER)")); }
};

TEST_P(SqliteConcurrencyTest, FiftyConcurrentInsertsAllSucceed) {
    // One element per thread and no resizing while they run, so no lock is needed; the texts are
    // read only after the joins.
    std::vector<std::string> failures(50);
    std::vector<std::thread> threads;
    // Fifty callers share at most 16 connections, so this exercises waiting for a lease as well as
    // competing writes.
    for (int i = 0; i < 50; ++i) {
        threads.emplace_back([&, i] {
            Status status = db->execute("INSERT INTO t(who) VALUES (" + std::to_string(i) + ")");
            if (status) failures[i] = status->message;
        });
    }
    for (std::thread& t : threads) t.join();

    for (int i = 0; i < 50; ++i) EXPECT_EQ(failures[i], "") << "thread " << i;
    // Each thread wrote its own number, so 50 distinct values mean that no insert was lost.
    EXPECT_EQ(single_value(*db, "SELECT count(DISTINCT who) FROM t"), Value{std::int64_t{50}});
    EXPECT_LE(db->pool().open_count(), 16u);
}

TEST_P(SqliteConcurrencyTest, ReadersAndWritersMix) {
    constexpr int writers = 6, readers = 6, rounds = 15;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            for (int r = 0; r < rounds; ++r) {
                if (db->execute("INSERT INTO t(who) VALUES (" + std::to_string(w) + ")")) ++failures;
            }
        });
    }
    for (int r = 0; r < readers; ++r) {
        threads.emplace_back([&] {
            for (int i = 0; i < rounds; ++i) {
                // The number of rows depends on how far the writers have got, so only errors are
                // counted.
                Result<Rows> rows = db->query("SELECT id, who FROM t ORDER BY id");
                if (!rows.ok()) {
                    ++failures;
                    continue;
                }
                while (rows.value().next()) {
                }
                // Stepping can fail after the query itself succeeded. next() then just ends the
                // loop, and only error() tells that from a normal end.
                if (rows.value().error()) ++failures;
            }
        });
    }
    for (std::thread& t : threads) t.join();

    EXPECT_EQ(failures.load(), 0);
    // 6 writers times 15 rounds make 90 rows.
    EXPECT_EQ(single_value(*db, "SELECT count(*) FROM t"), Value{std::int64_t{writers * rounds}});
}

INSTANTIATE_TEST_SUITE_P(Sqlite, SqliteConcurrencyTest, ::testing::Values("", "?_pragma=journal_mode(WAL)"),
                         [](const auto& info) { return info.index == 0 ? "RollbackJournal" : "Wal"; });

}  // namespace
}  // namespace velq::sql::testing
