// Changes of rows from many threads at once: those that come while one runs
// share the next one's transaction, and each has the outcome and leaves the rows
// it would have alone.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sql/sqlite/support.hpp"
#include "support/all_at_once.hpp"

namespace velq::sql::testing {
namespace {

using namespace std::chrono_literals;

// Each insert runs a trigger that counts to 20,000, so that the others come while it runs.
constexpr const char* schema = R"(
CREATE TABLE parent(id INTEGER PRIMARY KEY);
INSERT INTO parent VALUES (1);
CREATE TABLE t(id INTEGER PRIMARY KEY, who INTEGER UNIQUE, note TEXT,
               parent INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);
INSERT INTO t(who, note, parent) VALUES (0, 'there before', 1);
INSERT INTO t(who, note, parent)
  WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 48) SELECT 1000 + x, 'old', 1 FROM c;
CREATE TRIGGER undo BEFORE INSERT ON t WHEN NEW.note = 'undo'
BEGIN SELECT RAISE(ROLLBACK, 'undone by the trigger'); END;
CREATE TRIGGER slow AFTER INSERT ON t
BEGIN SELECT count(*) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT 20000) SELECT x FROM c); END;
)";

// What the i-th write of a mix does.
enum class Kind { row, taken, undone, orphan, update, remove, bound };

struct Write {
    Write(std::string text, std::optional<Params> params = std::nullopt)
        : text(std::move(text)), params(std::move(params)) {}
    std::string text;
    std::optional<Params> params;
};

Write write_of(Kind kind, int i) {
    const std::string who = std::to_string(i);
    switch (kind) {
        case Kind::row: return {"INSERT INTO t(who, note, parent) VALUES (" + who + ", 'row " + who + "', 1)"};
        // Fails on the row that was there before; the statement's own changes are undone.
        case Kind::taken: return {"INSERT INTO t(who, note, parent) VALUES (0, 'taken " + who + "', 1)"};
        // Ends the transaction it runs in.
        case Kind::undone: return {"INSERT INTO t(who, note, parent) VALUES (" + who + ", 'undo', 1)"};
        // Fails only as its transaction commits.
        case Kind::orphan: return {"INSERT INTO t(who, note, parent) VALUES (" + who + ", 'orphan', 999)"};
        // Each on a row of its own, there before.
        case Kind::update: return {"UPDATE t SET note = 'updated' WHERE who = 1000 + " + who};
        case Kind::remove: return {"DELETE FROM t WHERE who = 1000 + " + who};
        // Its values bound to placeholders.
        case Kind::bound:
            return {"INSERT INTO t(who, note, parent) VALUES (?, ?, 1)", Params{std::int64_t{i}, "bound " + who}};
    }
    return {""};
}

struct MixCase {
    const char* name;
    std::vector<Kind> pattern;  // repeated over the writes
    bool must_group;            // no write of the mix undoes its group
    const char* pragmas = "";   // more of the file's text
};
void PrintTo(const MixCase& c, std::ostream* os) { *os << c.name; }

class SqliteWriteGroups : public ::testing::TestWithParam<MixCase> {
protected:
    static constexpr int inserts = 48;
    TempDir dir;

    std::unique_ptr<Database> open(const std::string& name) {
        auto db = open_sqlite(dir.file(name) + "?_pragma=foreign_keys(1)" + GetParam().pragmas, PoolOptions{16, 16});
        EXPECT_FALSE(db->execute(schema));
        return db;
    }
    Write write(int i) const {
        const std::vector<Kind>& pattern = GetParam().pattern;
        return write_of(pattern[static_cast<std::size_t>(i) % pattern.size()], i + 1);
    }
    std::string outcome(Database& db, int i) const {
        const Write each = write(i);
        const MaybeError failure = db.execute(each.text, {.params = each.params ? &*each.params : nullptr});
        return failure ? failure->message : "done";
    }
};

TEST_P(SqliteWriteGroups, EachChangeHasItsOutcomeAlone) {
    auto alone = open("alone.db");
    std::vector<std::string> expected;
    for (int i = 0; i < inserts; ++i) expected.push_back(outcome(*alone, i));
    ASSERT_EQ(alone->grouped_commands(), 0u);

    auto together = open("together.db");
    ASSERT_TRUE(together->gathers(write(0).text, {}));
    std::vector<std::string> outcomes(inserts);
    std::vector<std::function<void()>> jobs;
    for (int i = 0; i < inserts; ++i) jobs.push_back([&, i] { outcomes[i] = outcome(*together, i); });
    velq::test::all_at_once(jobs);

    EXPECT_EQ(outcomes, expected);
    const std::string rows = "SELECT who, note, parent FROM t ORDER BY who";
    EXPECT_EQ(query_all(*together, rows).rows, query_all(*alone, rows).rows);
    if (GetParam().must_group) {
        EXPECT_GT(together->grouped_commands(), 0u);
    }
    // Nothing of a group is left open on the connections.
    EXPECT_FALSE(together->execute("BEGIN; INSERT INTO parent VALUES (2); COMMIT"));
}

INSTANTIATE_TEST_SUITE_P(
    Mixes, SqliteWriteGroups,
    ::testing::Values(MixCase{"Rows", {Kind::row}, true},
                      MixCase{"RowsAndTakenKeys", {Kind::row, Kind::taken, Kind::row}, true},
                      MixCase{"RowsUpdatesAndDeletes", {Kind::row, Kind::update, Kind::row, Kind::remove}, true},
                      MixCase{"RowsWithBoundValues", {Kind::row, Kind::bound}, true},
                      MixCase{"RowsAndTriggerRollbacks", {Kind::row, Kind::row, Kind::undone}, false},
                      MixCase{"RowsAndOrphansAtCommit", {Kind::row, Kind::orphan, Kind::row, Kind::row}, false},
                      MixCase{"EveryKind", {Kind::row, Kind::taken, Kind::undone, Kind::orphan}, false},
                      // Each commit waits for the disk there, as SQLite's synchronous FULL has it.
                      MixCase{"RowsOnWal", {Kind::row, Kind::update}, true, "&_pragma=journal_mode(WAL)"},
                      MixCase{"EveryKindOnWal", {Kind::row, Kind::taken, Kind::undone, Kind::orphan, Kind::bound},
                              false, "&_pragma=journal_mode(WAL)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only single changes of rows without a time limit, where commits cost: on a
// rollback journal, or in WAL mode when each commit waits for the disk.
TEST(SqliteWriteGroupsChoice, OnlySingleChangesWhereCommitsCost) {
    TempDir dir;
    auto rollback = open_sqlite(dir.file("rollback.db"));
    auto wal = open_sqlite(dir.file("wal.db") + "?_pragma=journal_mode(WAL)");
    auto wal_normal = open_sqlite(dir.file("normal.db") + "?_pragma=journal_mode(WAL)&_pragma=synchronous(NORMAL)");
    ASSERT_FALSE(rollback->execute("CREATE TABLE t(a)"));
    ASSERT_FALSE(wal->execute("CREATE TABLE t(a)"));
    ASSERT_FALSE(wal_normal->execute("CREATE TABLE t(a)"));
    auto reader = open_sqlite_reader(dir.file("rollback.db"));
    const std::string insert = "INSERT INTO t VALUES (1)";
    const Params one{std::int64_t{1}};

    EXPECT_TRUE(rollback->gathers(insert, {}));
    EXPECT_TRUE(rollback->gathers("UPDATE t SET a = 2 WHERE a = 1", {}));
    EXPECT_TRUE(rollback->gathers("DELETE FROM t WHERE a = 2", {}));
    EXPECT_TRUE(rollback->gathers("INSERT INTO t VALUES (?)", {.params = &one}));
    EXPECT_FALSE(rollback->gathers(insert, {.time_limit = 100ms}));
    EXPECT_FALSE(rollback->gathers("CREATE TABLE u(a)", {}));
    EXPECT_FALSE(rollback->gathers("INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)", {}));
    EXPECT_FALSE(rollback->gathers("SELECT a FROM t WHERE a = 1", {}));
    EXPECT_TRUE(wal->gathers(insert, {}));
    EXPECT_FALSE(wal_normal->gathers(insert, {}));
    EXPECT_FALSE(reader->gathers(insert, {}));
}

}  // namespace
}  // namespace velq::sql::testing
