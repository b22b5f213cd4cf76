// Quick tries: a statement tried on a thread that must not block either runs at
// once or reports Error::not_now having done nothing, and never waits: not for
// our own connections' locks, not for another process, not for the disk, not
// past its time.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sql/sqlite/file_locks.hpp"
#include "sql/sqlite/support.hpp"
#include "support/all_at_once.hpp"

namespace velq::sql::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The try's time where what a try allows is tested: long enough that no run,
// however slow the machine, is stopped by the clock.
constexpr auto ample = 10s;
// The server's own, where running out of time is tested.
constexpr auto brief = 1ms;

// Runs `work` on a thread of its own and fails the test if it has not returned
// within a few seconds: a quick try that waited would hang there.
template <class Work>
auto without_waiting(Work work) {
    auto done = std::async(std::launch::async, std::move(work));
    EXPECT_EQ(done.wait_for(5s), std::future_status::ready) << "the quick try waited";
    return done.get();
}

MaybeError execute_now(Database& db, std::string_view statement, const Params* params = nullptr,
                       Clock::duration budget = ample) {
    return without_waiting([&] { return db.try_execute_now(statement, {.params = params}, Clock::now() + budget); });
}

// The rows of a quick query read to their end, or its failure.
Result<Table> query_now(Database& db, std::string_view statement, Clock::duration budget = ample) {
    return without_waiting([&]() -> Result<Table> {
        Result<Rows> rows = db.try_query_now(statement, {}, Clock::now() + budget);
        if (!rows) return std::move(rows.error());
        Table table = read_all(rows.value());
        if (table.error) return std::move(*table.error);
        return table;
    });
}

bool not_now(const MaybeError& failure) { return failure && failure->not_now; }

std::int64_t count_of(Database& db, const std::string& table) {
    return std::get<std::int64_t>(single_value(db, "SELECT count(*) FROM " + table));
}

struct StatementCase {
    const char* name;
    const char* options;  // after the file name
    const char* statement;
    bool runs;  // else not now, with nothing done
};
void PrintTo(const StatementCase& c, std::ostream* os) { *os << c.name; }

const char* const wal = "?_pragma=journal_mode(WAL)";
const char* const wal_no_sync = "?_pragma=journal_mode(WAL)&_pragma=synchronous(OFF)";
const char* const wal_normal = "?_pragma=journal_mode(WAL)&_pragma=synchronous(NORMAL)";
const char* const rollback_no_sync = "?_pragma=synchronous(OFF)";
const char* const rollback_normal = "?_pragma=synchronous(NORMAL)";

const StatementCase statement_cases[] = {
    {"ReadRollbackJournal", "", "SELECT count(*) FROM t", true},
    {"ReadWal", wal, "SELECT count(*) FROM t", true},
    {"ReadWithTrailingSemicolon", wal, "SELECT count(*) FROM t; ", true},
    {"WriteWithoutSync", rollback_no_sync, "INSERT INTO t (v) VALUES (1)", true},
    {"WriteWalWithoutSync", wal_no_sync, "INSERT INTO t (v) VALUES (1)", true},
    // Each of these commits waits, or may wait, for the disk (NORMAL on a WAL
    // file: a commit that checkpoints).
    {"WriteFullSync", "", "INSERT INTO t (v) VALUES (1)", false},
    {"WriteWalFullSync", wal, "INSERT INTO t (v) VALUES (1)", false},
    {"WriteWalNormal", wal_normal, "INSERT INTO t (v) VALUES (1)", false},
    {"WriteRollbackNormal", rollback_normal, "INSERT INTO t (v) VALUES (1)", false},
    {"TwoStatements", wal_no_sync, "INSERT INTO t (v) VALUES (1); INSERT INTO t (v) VALUES (2)", false},
    {"ReadThenWrite", wal_no_sync, "SELECT 1; INSERT INTO t (v) VALUES (1)", false},
    {"Pragma", wal_no_sync, "PRAGMA user_version = 7", false},
    {"PragmaRead", wal_no_sync, "PRAGMA user_version", false},
    {"LockingMode", rollback_no_sync, "PRAGMA locking_mode = EXCLUSIVE", false},
    {"Attach", wal_no_sync, "ATTACH DATABASE ':memory:' AS side", false},
    {"TempTable", wal_no_sync, "CREATE TEMP TABLE scratch (a)", false},
    {"Begin", wal_no_sync, "BEGIN", false},
    {"BeginImmediate", wal_no_sync, "BEGIN IMMEDIATE", false},
    {"Savepoint", wal_no_sync, "SAVEPOINT s", false},
};

class QuickTryStatements : public ::testing::TestWithParam<StatementCase> {};

// Each statement runs or does not; either way the one pooled connection is idle
// and clean afterwards: no transaction, no setting, no attached file or
// temporary table, and it was not closed for any of them.
TEST_P(QuickTryStatements, RunOrLeaveNothingDone) {
    TempDir dir;
    auto db = open_sqlite(dir.file("quick.db") + GetParam().options, PoolOptions{1, 1}, 0);
    ASSERT_FALSE(db->execute("CREATE TABLE t (id INTEGER PRIMARY KEY, v INTEGER)"));
    const std::string statement = GetParam().statement;

    MaybeError failure = execute_now(*db, statement);
    if (GetParam().runs) {
        EXPECT_FALSE(failure) << failure->message;
    } else {
        EXPECT_TRUE(not_now(failure)) << (failure ? failure->message : "it ran");
    }
    EXPECT_EQ(db->pool().open_count(), 1u);
    EXPECT_EQ(db->pool().idle_count(), 1u);
    // The same connection, as the pool has one.
    EXPECT_EQ(count_of(*db, "t"), GetParam().runs && statement.find("INSERT") != std::string::npos ? 1 : 0);
    EXPECT_EQ(single_value(*db, "SELECT count(*) FROM temp.sqlite_schema"), Value{std::int64_t{0}});
    EXPECT_FALSE(db->query("SELECT count(*) FROM side.sqlite_schema")) << "a file is attached";
    EXPECT_EQ(single_value(*db, "PRAGMA user_version"), Value{std::int64_t{0}});
    // A write of another connection of ours goes ahead: nothing is left locked.
    auto other = open_sqlite(dir.file("quick.db"), PoolOptions{1, 1}, 0);
    EXPECT_FALSE(without_waiting([&] { return other->execute("INSERT INTO t (v) VALUES (2)"); }));
}

INSTANTIATE_TEST_SUITE_P(Sqlite, QuickTryStatements, ::testing::ValuesIn(statement_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QuickTry, BindsParams) {
    TempDir dir;
    auto db = open_sqlite(dir.file("quick.db") + std::string(wal_no_sync), PoolOptions{1, 1}, 0);
    ASSERT_FALSE(db->execute("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)"));
    const Params params{std::string("it's"), std::int64_t{5}};
    EXPECT_FALSE(execute_now(*db, "INSERT INTO t (v, id) VALUES (?, ?)", &params));
    EXPECT_EQ(single_value(*db, "SELECT v FROM t WHERE id = 5"), Value{std::string("it's")});
}

// A lock held by another connection of ours (here taken by the test itself):
// what would wait for it is not run; what would not, runs.
struct HeldLockCase {
    const char* name;
    const char* options;
    enum class Held { writer, reader, writer_alone } held;
    const char* statement;
    bool runs;
};
void PrintTo(const HeldLockCase& c, std::ostream* os) { *os << c.name; }

const HeldLockCase held_lock_cases[] = {
    {"WalWriteBesideAWriter", wal_no_sync, HeldLockCase::Held::writer, "INSERT INTO t (v) VALUES (1)", false},
    {"WalReadBesideAWriter", wal_no_sync, HeldLockCase::Held::writer, "SELECT count(*) FROM t", true},
    {"WalWriteBesideAReader", wal_no_sync, HeldLockCase::Held::reader, "INSERT INTO t (v) VALUES (1)", true},
    {"RollbackWriteBesideAReader", rollback_no_sync, HeldLockCase::Held::reader, "INSERT INTO t (v) VALUES (1)", false},
    {"RollbackReadBesideAReader", rollback_no_sync, HeldLockCase::Held::reader, "SELECT count(*) FROM t", true},
    {"RollbackReadBesideAWriter", rollback_no_sync, HeldLockCase::Held::writer_alone, "SELECT count(*) FROM t",
     false},
};

class QuickTryBesideHeldLocks : public ::testing::TestWithParam<HeldLockCase> {};

TEST_P(QuickTryBesideHeldLocks, RunOnlyWhatNeedsNoWait) {
    TempDir dir;
    const std::string file = dir.file("held.db");
    auto db = open_sqlite(file + GetParam().options, PoolOptions{1, 1}, 0);
    ASSERT_FALSE(db->execute("CREATE TABLE t (id INTEGER PRIMARY KEY, v INTEGER)"));
    std::shared_ptr<sqlite::FileLocks> locks = sqlite::file_locks_for(file);
    using Held = HeldLockCase::Held;
    if (GetParam().held == Held::reader) {
        locks->lock_shared();
    } else {
        locks->lock_writer();
        if (GetParam().held == Held::writer_alone) locks->lock_exclusive();
    }

    const bool query = std::string_view(GetParam().statement).starts_with("SELECT");
    MaybeError failure;
    if (query) {
        Result<Table> read = query_now(*db, GetParam().statement);
        if (!read) failure = read.error();
    } else {
        failure = execute_now(*db, GetParam().statement);
    }
    if (GetParam().runs) {
        EXPECT_FALSE(failure) << failure->message;
    } else {
        EXPECT_TRUE(not_now(failure)) << (failure ? failure->message : "it ran");
    }

    if (GetParam().held == Held::reader) {
        locks->unlock_shared(false);
    } else {
        if (GetParam().held == Held::writer_alone) locks->unlock_exclusive();
        locks->unlock_writer();
    }
    EXPECT_EQ(count_of(*db, "t"), !query && GetParam().runs ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, QuickTryBesideHeldLocks, ::testing::ValuesIn(held_lock_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Another process's lock fails a quick try at once, whatever the busy timeout;
// outside it the same connection waits for that lock as configured.
TEST(QuickTry, AnotherProcessesLockIsNotWaitedForButTheBusyTimeoutStays) {
    TempDir dir;
    const std::string file = dir.file("shared.db");
    auto db = open_sqlite(file, PoolOptions{1, 1}, 5000);
    ASSERT_FALSE(db->execute("CREATE TABLE t (v INTEGER)"));

    sqlite3* outsider = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &outsider), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(outsider, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    const auto started = Clock::now();
    Result<Table> read = query_now(*db, "SELECT count(*) FROM t");
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().not_now) << read.error().message;
    EXPECT_LT(Clock::now() - started, 2500ms) << "waited in the busy handler";

    // The blocking query on the same connection waits for the outsider.
    auto waiting = std::async(std::launch::async, [&] { return single_value(*db, "SELECT count(*) FROM t"); });
    EXPECT_EQ(waiting.wait_for(200ms), std::future_status::timeout);
    ASSERT_EQ(sqlite3_exec(outsider, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(waiting.get(), Value{std::int64_t{0}});
    sqlite3_close(outsider);
}

// A statement still running when the try's time is up is stopped, and what it
// wrote is rolled back; the connection then runs statements as usual.
TEST(QuickTry, AStatementPastItsTimeIsStoppedAndUndone) {
    TempDir dir;
    auto db = open_sqlite(dir.file("long.db") + std::string(wal_no_sync), PoolOptions{1, 1}, 0);
    ASSERT_FALSE(db->execute("CREATE TABLE big (n INTEGER, pad TEXT)"));
    const std::string long_insert =
        "INSERT INTO big SELECT x, printf('%0200d', x) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
        "SELECT x + 1 FROM c WHERE x < 300000) SELECT x FROM c)";
    EXPECT_TRUE(not_now(execute_now(*db, long_insert, nullptr, brief)));
    EXPECT_EQ(count_of(*db, "big"), 0);

    Result<Table> endless = query_now(*db, "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                                           "SELECT count(*) FROM c",
                                     brief);
    ASSERT_FALSE(endless);
    EXPECT_TRUE(endless.error().not_now) << endless.error().message;

    EXPECT_FALSE(db->execute(long_insert));
    EXPECT_EQ(count_of(*db, "big"), 300000);
}

// A write is stopped only while it runs: the engine looks at the clock once more
// as a statement returns, after it committed, and a stop then would report a
// stored row as not done, for the caller to write it again. The engine counts the
// kept statement's steps across its runs and looks at the clock every so many of
// them; tries whose time is up from the start, every few runs, meet that look
// within the statement or at its end, depending on the count.
TEST(QuickTry, AWriteStoppedAsItEndsIsReportedAsItEnded) {
    TempDir dir;
    auto db = open_sqlite(dir.file("end.db") + std::string(wal_no_sync), PoolOptions{1, 1}, 0);
    ASSERT_FALSE(db->execute("CREATE TABLE t (n INTEGER)"));
    std::vector<std::int64_t> reported_done;
    int stopped = 0;
    for (const std::int64_t every : {3, 5, 23}) {
        for (std::int64_t run = 0; run < 6000; ++run) {
            const std::int64_t n = every * 10000 + run;
            const std::string insert = "INSERT INTO t VALUES (" + std::to_string(n) + ")";
            MaybeError failure = run % every == 0 ? db->try_execute_now(insert, {}, Clock::now()) : db->execute(insert);
            if (!failure) {
                reported_done.push_back(n);
                continue;
            }
            ASSERT_TRUE(failure->not_now) << failure->message;
            ++stopped;
        }
    }
    std::vector<std::int64_t> stored;
    for (const auto& row : query_all(*db, "SELECT n FROM t ORDER BY n").rows) {
        stored.push_back(std::get<std::int64_t>(row[0]));
    }
    EXPECT_EQ(stored, reported_done);
    EXPECT_GT(stopped, 0) << "no run was stopped within the statement";
}

// Rows opened in a quick try and read on after it ended are no longer bound by
// its time; a time limit of the statement's own still holds.
TEST(QuickTry, RowsReadOnAfterTheTryKeepOnlyTheStatementsTimeLimit) {
    TempDir dir;
    auto db = open_sqlite(dir.file("rows.db"), PoolOptions{1, 1}, 0);
    ASSERT_FALSE(db->execute("SELECT 1"));  // a connection to try on
    // The first row comes well within the try's time, all of them well after it.
    const auto budget = 50ms;
    const std::string slow_rows = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 4000) "
                                  "SELECT x, length(randomblob(50000)) AS l FROM c";

    {
        Result<Rows> rows = db->try_query_now(slow_rows, {}, Clock::now() + budget);
        ASSERT_TRUE(rows) << rows.error().message;
        rows.value().end_quick_try();
        Table table = read_all(rows.value());
        EXPECT_FALSE(table.error) << table.error->message;
        EXPECT_EQ(table.rows.size(), 4000u);
    }
    const std::string endless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                                "SELECT x FROM c";
    Result<Rows> rows = db->try_query_now(endless, {.time_limit = 100ms}, Clock::now() + budget);
    ASSERT_TRUE(rows) << rows.error().message;
    rows.value().end_quick_try();
    Table table = read_all(rows.value());
    ASSERT_TRUE(table.error);
    EXPECT_FALSE(table.error->not_now);
    EXPECT_EQ(table.error->message, "interrupted (9)");
}

// Only an idle connection is tried on, and none that others already wait for.
TEST(QuickTry, NeedsAnIdleConnection) {
    TempDir dir;
    auto db = open_sqlite(dir.file("idle.db"), PoolOptions{1, 1}, 0);
    EXPECT_TRUE(not_now(execute_now(*db, "SELECT 1")));  // none opened yet: opening may wait
    ASSERT_FALSE(db->execute("SELECT 1"));
    {
        Result<Rows> held = db->query("SELECT 1");
        ASSERT_TRUE(held);
        EXPECT_TRUE(not_now(execute_now(*db, "SELECT 1")));
    }
    EXPECT_FALSE(execute_now(*db, "SELECT 1"));
}

// Threads that must not block try first and pass what fails to blocking calls,
// beside threads that only block, as the server's network threads and workers
// do: every write is stored once, and none of ours meets another in SQLite's
// busy handler (its timeout is 0, so that would be an error).
struct ModeCase {
    const char* name;
    const char* options;
};
class QuickTryUnderLoad : public ::testing::TestWithParam<ModeCase> {};

TEST_P(QuickTryUnderLoad, EveryWriteIsStoredOnceAndNoneWaitsInTheBusyHandler) {
    TempDir dir;
    auto db = open_sqlite(dir.file("load.db") + GetParam().options, PoolOptions{8, 8}, 0);
    ASSERT_FALSE(db->execute("CREATE TABLE t (id INTEGER PRIMARY KEY, who INTEGER UNIQUE)"));
    std::mutex mutex;
    std::vector<std::string> failures;
    auto note = [&](const std::string& what, const MaybeError& failure) {
        if (!failure) return;
        std::lock_guard lock(mutex);
        failures.push_back(what + ": " + failure->message);
    };
    constexpr int clients = 8, rounds = 60;
    std::vector<std::function<void()>> jobs;
    for (int c = 0; c < clients; ++c) {
        const bool tries_first = c < 2;
        jobs.push_back([&, c, tries_first] {
            for (int r = 0; r < rounds; ++r) {
                const std::string insert = "INSERT INTO t (who) VALUES (" + std::to_string(c * rounds + r) + ")";
                const std::string select = "SELECT who FROM t WHERE id = " + std::to_string(r);
                const std::string& statement = r % 5 == 0 ? insert : select;
                MaybeError failure;
                if (tries_first) failure = db->try_execute_now(statement, {}, Clock::now() + brief);
                if (!tries_first || not_now(failure)) failure = db->execute(statement);
                note(statement, failure);
            }
        });
    }
    velq::test::all_at_once(jobs);

    EXPECT_EQ(failures, std::vector<std::string>{});
    EXPECT_EQ(count_of(*db, "t"), clients * rounds / 5);
    EXPECT_EQ(single_value(*db, "SELECT count(DISTINCT who) FROM t"), Value{std::int64_t{clients * rounds / 5}});
}

INSTANTIATE_TEST_SUITE_P(Sqlite, QuickTryUnderLoad,
                         ::testing::Values(ModeCase{"RollbackJournal", rollback_no_sync},
                                           ModeCase{"Wal", wal_no_sync}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velq::sql::testing
