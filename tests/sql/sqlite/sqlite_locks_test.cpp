// Our own connections to one SQLite file never wait in SQLite's busy handler for
// each other, in either journal mode. The busy timeout is 0 here, so any such
// wait would show as an SQLITE_BUSY error instead of a pause.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sql/sqlite/support.hpp"
#include "support/all_at_once.hpp"

namespace velq::sql::testing {
namespace {

struct ModeCase {
    const char* name;
    const char* options;  // after the file name
    const char* journal_mode;
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

const ModeCase modes[] = {
    {"RollbackJournal", "", "delete"},
    {"Wal", "?_pragma=journal_mode(WAL)", "wal"},
};

using velq::test::all_at_once;

// Failures seen on many threads, reported on the test's own.
class Failures {
public:
    void add(const std::string& what, const Error& error) {
        std::lock_guard lock(mutex_);
        texts_.push_back(what + ": " + error.message);
    }
    void add(const std::string& what, const Status& status) {
        if (status) add(what, *status);
    }
    std::vector<std::string> texts() const {
        std::lock_guard lock(mutex_);
        return texts_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
};

// Reads a query to its end; its failure, if any, goes to `failures`.
std::vector<std::vector<Value>> read_rows(Database& db, const std::string& statement, Failures& failures) {
    std::vector<std::vector<Value>> rows;
    Result<Rows> result = db.query(statement);
    if (!result) {
        failures.add(statement, result.error());
        return rows;
    }
    while (result.value().next()) rows.push_back(result.value().row());
    failures.add(statement, result.value().error());
    return rows;
}

class SqliteLocksTest : public ::testing::TestWithParam<ModeCase> {
protected:
    void SetUp() override {
        ASSERT_FALSE(db->execute("CREATE TABLE t(id INTEGER PRIMARY KEY, who INTEGER UNIQUE)"));
        ASSERT_EQ(single_value(*db, "PRAGMA journal_mode"), Value{std::string(GetParam().journal_mode)});
    }

    std::unique_ptr<Database> open(PoolOptions pool = PoolOptions{16, 16}) {
        return open_sqlite(dir.file("locks.db") + GetParam().options, pool, 0);
    }

    TempDir dir;
    std::unique_ptr<Database> db = open();
    Failures failures;
};

TEST_P(SqliteLocksTest, WritersAndReadersAllSucceedAndEveryWriteIsStoredOnce) {
    constexpr int writers = 8, readers = 8, rounds = 40;
    std::vector<std::function<void()>> jobs;
    for (int w = 0; w < writers; ++w) {
        jobs.push_back([&, w] {
            for (int r = 0; r < rounds; ++r) {
                const std::string insert = "INSERT INTO t(who) VALUES (" + std::to_string(w * rounds + r) + ")";
                failures.add(insert, db->execute(insert));
            }
        });
    }
    for (int r = 0; r < readers; ++r) {
        jobs.push_back([&, r] {
            for (int i = 0; i < rounds; ++i) {
                read_rows(*db, i % 2 ? "SELECT id, who FROM t ORDER BY id" : "SELECT who FROM t WHERE id = " +
                                                                                   std::to_string(r * rounds + i),
                          failures);
            }
        });
    }
    all_at_once(jobs);

    EXPECT_EQ(failures.texts(), std::vector<std::string>{});
    EXPECT_EQ(single_value(*db, "SELECT count(*) FROM t"), Value{std::int64_t{writers * rounds}});
    EXPECT_EQ(single_value(*db, "SELECT count(DISTINCT who) FROM t"), Value{std::int64_t{writers * rounds}});
}

// A transaction in one text: its statements see no one else's writes and its two
// rows appear together. A reader that turns writer inside a transaction would,
// without the writer turn taken at BEGIN, meet another writer and fail at once.
TEST_P(SqliteLocksTest, TransactionsInOneTextRunWholeAndAlone) {
    constexpr int writers = 6, readers = 6, rounds = 15;
    std::vector<std::function<void()>> jobs;
    for (int w = 0; w < writers; ++w) {
        jobs.push_back([&, w] {
            for (int r = 0; r < rounds; ++r) {
                const int who = 2 * (w * rounds + r);
                const std::string text = "BEGIN; SELECT count(*) FROM t; INSERT INTO t(who) VALUES (" +
                                         std::to_string(who) + "); INSERT INTO t(who) VALUES (" +
                                         std::to_string(who + 1) + "); COMMIT";
                failures.add(text, db->execute(text));
            }
        });
    }
    std::atomic<int> odd_counts{0};
    for (int r = 0; r < readers; ++r) {
        jobs.push_back([&] {
            for (int i = 0; i < rounds; ++i) {
                auto rows = read_rows(*db, "SELECT count(*) FROM t", failures);
                if (rows.size() == 1 && std::get<std::int64_t>(rows[0][0]) % 2 != 0) ++odd_counts;
            }
        });
    }
    all_at_once(jobs);

    EXPECT_EQ(failures.texts(), std::vector<std::string>{});
    EXPECT_EQ(odd_counts.load(), 0);
    EXPECT_EQ(single_value(*db, "SELECT count(*) FROM t"), Value{std::int64_t{2 * writers * rounds}});
}

// BEGIN left open is rolled back when the connection goes back to the pool, and
// its locks go with it: a pool of two serves everyone else afterwards.
struct OpenCase {
    std::string text;
    bool fails;
};

TEST_P(SqliteLocksTest, TransactionsLeftOpenHoldNothingAfterTheirStatement) {
    db = open(PoolOptions{2, 2});
    ASSERT_FALSE(db->execute("CREATE TABLE parent(id INTEGER PRIMARY KEY); "
                             "CREATE TABLE child(p REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)"));
    const std::vector<OpenCase> left_open = {
        {"BEGIN; INSERT INTO t(who) VALUES (-1)", false},
        {"BEGIN IMMEDIATE; INSERT INTO t(who) VALUES (-2)", false},
        {"BEGIN EXCLUSIVE; INSERT INTO t(who) VALUES (-3)", false},
        {"SAVEPOINT s; INSERT INTO t(who) VALUES (-4)", false},
        {"BEGIN; SELECT count(*) FROM t", false},
        {"BEGIN", false},
        // Fails inside the transaction, which stays open.
        {"BEGIN; INSERT INTO t(who) VALUES (-5); INSERT INTO t(who) VALUES (-5)", true},
        // COMMIT fails on the deferred foreign key, and the transaction stays open.
        {"PRAGMA foreign_keys=ON; BEGIN; INSERT INTO child VALUES (999); COMMIT", true},
    };
    std::atomic<int> failed{0};
    std::vector<std::function<void()>> jobs;
    for (int w = 0; w < 4; ++w) {
        jobs.push_back([&, w] {
            for (std::size_t i = 0; i < left_open.size(); ++i) {
                Status status = db->execute(left_open[i].text);
                if (left_open[i].fails && status) {
                    ++failed;
                } else {
                    failures.add(left_open[i].text, status);
                }
                const std::string insert = "INSERT INTO t(who) VALUES (" + std::to_string(w * 100 + i) + ")";
                failures.add(insert, db->execute(insert));
                read_rows(*db, "SELECT count(*) FROM t", failures);
            }
        });
    }
    all_at_once(jobs);

    EXPECT_EQ(failures.texts(), std::vector<std::string>{});
    EXPECT_EQ(failed.load(), 4 * 2);
    EXPECT_EQ(single_value(*db, "SELECT count(*) FROM t WHERE who < 0"), Value{std::int64_t{0}});
    EXPECT_EQ(single_value(*db, "SELECT count(*) FROM child"), Value{std::int64_t{0}});
    EXPECT_EQ(single_value(*db, "SELECT count(*) FROM t"), Value{std::int64_t{4 * std::int64_t(left_open.size())}});
}

// A statement that fails half-way lets go of its locks like one that succeeds.
TEST_P(SqliteLocksTest, FailingStatementsLetGoOfTheirLocks) {
    ASSERT_FALSE(db->execute("INSERT INTO t(who) VALUES (0)"));
    std::atomic<int> expected_failures{0};
    std::vector<std::function<void()>> jobs;
    for (int w = 0; w < 6; ++w) {
        jobs.push_back([&, w] {
            for (int r = 1; r <= 20; ++r) {
                const std::string ok = "INSERT INTO t(who) VALUES (" + std::to_string(w * 100 + r) + ")";
                // The second statement fails on the unique column, after the first wrote.
                Status status = db->execute(ok + "; INSERT INTO t(who) VALUES (0); " + ok);
                if (status && status->message.find("UNIQUE constraint failed") != std::string::npos) {
                    ++expected_failures;
                } else {
                    failures.add("text failing half-way", status);
                }
                // Fails on its first step, and as a query part-way through its rows.
                if (!db->query("SELECT abs(-9223372036854775808)")) ++expected_failures;
                auto rows = db->query("SELECT CASE WHEN id > 1 THEN abs(-9223372036854775808) END FROM t");
                if (rows) {
                    while (rows.value().next()) {
                    }
                    if (rows.value().error()) ++expected_failures;
                }
            }
        });
    }
    all_at_once(jobs);

    EXPECT_EQ(failures.texts(), std::vector<std::string>{});
    EXPECT_EQ(expected_failures.load(), 6 * 20 * 3);
    EXPECT_EQ(single_value(*db, "SELECT count(*) FROM t"), Value{std::int64_t{1 + 6 * 20}});
}

// A text a key holder sends, by name.
struct TextCase {
    const char* name;
    std::string text;
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// Statements that act on the whole file or on its locking, sent by a key holder
// while others read and write.
const TextCase file_cases[] = {
    {"Vacuum", "VACUUM"},
    {"Checkpoint", "PRAGMA wal_checkpoint(TRUNCATE)"},
    {"Optimize", "PRAGMA optimize"},
    {"JournalModeQuery", "PRAGMA journal_mode"},
    {"IntegrityCheck", "PRAGMA integrity_check"},
    {"ConnectionSettingThenRead", "PRAGMA cache_size = 100; SELECT count(*) FROM t"},
    {"TableColumns", "PRAGMA table_info(t)"},
    {"AttachAndWriteThere", "ATTACH '{side}' AS side; CREATE TABLE IF NOT EXISTS side.s(v); "
                            "INSERT INTO side.s VALUES (1); SELECT count(*) FROM side.s"},
    {"AttachAndCopyOver", "ATTACH '{side}' AS side; CREATE TABLE IF NOT EXISTS side.s(v); "
                          "INSERT INTO side.s SELECT who FROM t LIMIT 5"},
    {"TemporaryTable", "CREATE TEMP TABLE k AS SELECT * FROM t; INSERT INTO t(who) SELECT -who - 1000000 FROM k LIMIT 0"},
    {"ExclusiveLockingMode", "PRAGMA locking_mode=EXCLUSIVE; SELECT count(*) FROM t"},
};

// The text with each "{side}" replaced by the path of the side file.
std::string with_side_file(const std::string& text, const std::string& path) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find("{side}", from)) != std::string::npos; from = at + 6) {
        out.append(text, from, at - from);
        out += path;
    }
    out.append(text, from);
    return out;
}

class SqliteLocksFileCases : public ::testing::TestWithParam<std::tuple<ModeCase, TextCase>> {
protected:
    TempDir dir;
    Failures failures;
};

TEST_P(SqliteLocksFileCases, RunBesideReadersAndWritersWithoutWaiting) {
    const auto& [mode, file_case] = GetParam();
    const std::string text = with_side_file(file_case.text, dir.file("side.db"));

    auto db = open_sqlite(dir.file("file.db") + mode.options, PoolOptions{16, 16}, 0);
    ASSERT_FALSE(db->execute("CREATE TABLE t(id INTEGER PRIMARY KEY, who INTEGER)"));
    std::vector<std::function<void()>> jobs;
    for (int w = 0; w < 4; ++w) {
        jobs.push_back([&, w] {
            for (int r = 0; r < 25; ++r) {
                const std::string insert = "INSERT INTO t(who) VALUES (" + std::to_string(w * 100 + r) + ")";
                failures.add(insert, db->execute(insert));
                read_rows(*db, "SELECT count(*) FROM t", failures);
            }
        });
    }
    for (int s = 0; s < 3; ++s) {
        jobs.push_back([&] {
            for (int r = 0; r < 5; ++r) failures.add(text, db->execute(text));
        });
    }
    all_at_once(jobs);

    EXPECT_EQ(failures.texts(), std::vector<std::string>{});
    EXPECT_EQ(single_value(*db, "SELECT count(*) FROM t"), Value{std::int64_t{100}});
    EXPECT_EQ(single_value(*db, "PRAGMA journal_mode"), Value{std::string(mode.journal_mode)});
}

// A checkpoint that must wait for readers reports whether it was kept from
// finishing: none of ours is in its way.
TEST(SqliteLocksWal, CheckpointsFinishBesideReaders) {
    TempDir dir;
    Failures failures;
    auto db = open_sqlite(dir.file("wal.db?_pragma=journal_mode(WAL)"), PoolOptions{16, 16}, 0);
    ASSERT_FALSE(db->execute("CREATE TABLE t(id INTEGER PRIMARY KEY, who INTEGER)"));
    std::atomic<int> blocked{0};
    std::vector<std::function<void()>> jobs;
    for (int r = 0; r < 6; ++r) {
        jobs.push_back([&, r] {
            for (int i = 0; i < 30; ++i) {
                failures.add("insert", db->execute("INSERT INTO t(who) VALUES (" + std::to_string(r) + ")"));
                read_rows(*db, "SELECT * FROM t", failures);
            }
        });
    }
    jobs.push_back([&] {
        for (int i = 0; i < 20; ++i) {
            auto rows = read_rows(*db, "PRAGMA wal_checkpoint(TRUNCATE)", failures);
            if (rows.size() != 1 || rows[0][0] != Value{std::int64_t{0}}) ++blocked;
        }
    });
    all_at_once(jobs);

    EXPECT_EQ(failures.texts(), std::vector<std::string>{});
    EXPECT_EQ(blocked.load(), 0);
}

// A key holder switches a rollback-journal file to WAL while others read and
// write; the service follows the new mode.
TEST(SqliteLocksJournalMode, SwitchToWalUnderLoad) {
    TempDir dir;
    Failures failures;
    auto db = open_sqlite(dir.file("switch.db"), PoolOptions{16, 16}, 0);
    ASSERT_FALSE(db->execute("CREATE TABLE t(id INTEGER PRIMARY KEY, who INTEGER)"));
    ASSERT_EQ(single_value(*db, "PRAGMA journal_mode"), Value{std::string("delete")});
    std::vector<std::function<void()>> jobs;
    for (int w = 0; w < 6; ++w) {
        jobs.push_back([&, w] {
            for (int r = 0; r < 30; ++r) {
                failures.add("insert", db->execute("INSERT INTO t(who) VALUES (" + std::to_string(w) + ")"));
                read_rows(*db, "SELECT count(*) FROM t", failures);
            }
        });
    }
    jobs.push_back([&] {
        auto rows = read_rows(*db, "PRAGMA journal_mode=WAL", failures);
        if (rows.size() != 1 || rows[0][0] != Value{std::string("wal")}) failures.add("switch", Error{"not switched"});
    });
    all_at_once(jobs);

    EXPECT_EQ(failures.texts(), std::vector<std::string>{});
    EXPECT_EQ(single_value(*db, "PRAGMA journal_mode"), Value{std::string("wal")});
    EXPECT_EQ(single_value(*db, "SELECT count(*) FROM t"), Value{std::int64_t{180}});
}

INSTANTIATE_TEST_SUITE_P(Sqlite, SqliteLocksTest, ::testing::ValuesIn(modes),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Sqlite, SqliteLocksFileCases,
                         ::testing::Combine(::testing::ValuesIn(modes), ::testing::ValuesIn(file_cases)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// A reader part-way through its rows (a long reply being sent) does not keep a
// new connection from opening, in either mode, with connection settings given;
// only a pragma that would change the file waits for it.
TEST_P(SqliteLocksTest, NewConnectionsOpenBesideAReaderPartWay) {
    const std::string settings = std::string(GetParam().options).empty() ? "?" : "&";
    db = open_sqlite(dir.file("locks.db") + GetParam().options + settings +
                         "_pragma=foreign_keys(1)&_pragma=busy_timeout(0)",
                     PoolOptions{2, 2}, 0);
    ASSERT_FALSE(db->execute("INSERT INTO t(who) VALUES (1), (2), (3)"));
    Result<Rows> reading = db->query("SELECT who FROM t");
    ASSERT_TRUE(reading);
    ASSERT_TRUE(reading.value().next());
    Database* second = db.get();  // its one connection is taken: the next query opens another

    // Waits for ever if opening waited for the reader, which lets go only after.
    auto opened = std::async(std::launch::async, [&] { return single_value(*second, "SELECT count(*) FROM t"); });
    const bool opened_beside = opened.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    while (reading.value().next()) {
    }
    EXPECT_FALSE(reading.value().error());
    ASSERT_TRUE(opened_beside) << "a new connection waited for the reader";
    EXPECT_EQ(opened.get(), Value{std::int64_t{3}});
}

// Statements of the connection run beside a reader part-way through its rows (a
// long reply being sent), as reads do: pragmas that set something of the
// connection alone or only read the schema, and an ATTACH. A connection they leave
// changed closes when given back, beside the reader too, and the connections
// left go on beside it: the file stays open in ours, so nothing of it changes
// for them.
const TextCase beside_cases[] = {
    {"ConnectionSetting", "PRAGMA cache_size = 100"},
    {"ConnectionSettingRead", "PRAGMA foreign_keys"},
    {"TableColumns", "PRAGMA table_info(t)"},
    {"Indexes", "PRAGMA index_list('t')"},
    {"Attach", "ATTACH DATABASE ':memory:' AS scratch"},
};

class SqliteLocksBeside : public ::testing::TestWithParam<std::tuple<ModeCase, TextCase>> {
protected:
    TempDir dir;
};

TEST_P(SqliteLocksBeside, RunAndCloseBesideAReaderPartWay) {
    const auto& [mode, beside] = GetParam();
    auto db = open_sqlite(dir.file("beside.db") + mode.options, PoolOptions{3, 3}, 0);
    ASSERT_FALSE(db->execute("CREATE TABLE t(id INTEGER PRIMARY KEY, who INTEGER UNIQUE)"));
    ASSERT_FALSE(db->execute("INSERT INTO t(who) VALUES (1), (2), (3)"));
    std::future<std::pair<Status, Value>> ran;
    bool ran_beside = false;
    {
        Result<Rows> reading = db->query("SELECT who FROM t");
        ASSERT_TRUE(reading);
        ASSERT_TRUE(reading.value().next());
        {
            // Two more connections, idle again after: the statement runs on one, and
            // the read after it on the other.
            Result<Rows> second = db->query("SELECT who FROM t");
            ASSERT_TRUE(second);
            EXPECT_EQ(single_value(*db, "SELECT count(*) FROM t"), Value{std::int64_t{3}});
            while (second.value().next()) {
            }
        }
        // Waits for ever if the statement, its closing or the read after them waited
        // for the reader, which lets go only after.
        ran = std::async(std::launch::async, [&] {
            const Status status = db->execute(beside.text);
            return std::make_pair(status, single_value(*db, "SELECT count(*) FROM t"));
        });
        ran_beside = ran.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        while (reading.value().next()) {
        }
        EXPECT_FALSE(reading.value().error());
    }
    EXPECT_TRUE(ran_beside) << beside.text << " waited for the reader";
    const auto [status, count] = ran.get();
    EXPECT_FALSE(status) << status->message;
    EXPECT_EQ(count, Value{std::int64_t{3}});
}

INSTANTIATE_TEST_SUITE_P(Sqlite, SqliteLocksBeside, ::testing::Combine(::testing::ValuesIn(modes), ::testing::ValuesIn(beside_cases)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// A read-only pool on the same file takes turns with the read-write one: a write
// waits for a reader of the other pool part-way through its rows instead of
// meeting it in the busy handler (which, with a busy timeout of 0, fails at once).
TEST_P(SqliteLocksTest, AReadOnlyPoolOnTheSameFileTakesTurnsWithTheWriters) {
    std::unique_ptr<Database> reader = open_sqlite_reader(dir.file("locks.db") + GetParam().options, PoolOptions{2, 2}, 0);
    ASSERT_FALSE(db->execute("INSERT INTO t(who) VALUES (1), (2), (3)"));
    std::future<Status> written;
    {
        Result<Rows> reading = reader->query("SELECT who FROM t");
        ASSERT_TRUE(reading);
        ASSERT_TRUE(reading.value().next());
        written = std::async(std::launch::async, [&] { return db->execute("INSERT INTO t(who) VALUES (4)"); });
        // In WAL mode the write goes on beside the reader; in the rollback journal
        // mode it must not end (least of all in failure) while the reader is inside.
        if (std::string(GetParam().journal_mode) != "wal") {
            EXPECT_EQ(written.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
                << "the write did not wait for the other pool's reader";
        }
        while (reading.value().next()) {
        }
        EXPECT_FALSE(reading.value().error());
    }  // the reader's rows close here
    const Status status = written.get();
    EXPECT_FALSE(status) << status->message;
    EXPECT_EQ(single_value(*reader, "SELECT count(*) FROM t"), Value{std::int64_t{4}});
}

}  // namespace
}  // namespace velq::sql::testing
