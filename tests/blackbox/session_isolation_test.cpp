// Nothing one request leaves on a pooled database connection reaches the next:
// no open or failed transaction, no setting, no temporary object. Checked on all
// three databases through the real service, with small pools so that connections
// are certainly reused.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/databases.hpp"
#include "support/shared_server.hpp"
#include "support/velq_server.hpp"

namespace velq::test {
namespace {

// A second key: the requests that leave state behind come with it.
const std::string other_key = "other-key-9876543210";

std::optional<HttpResponse> query_with_other_key(VelqServer& server, const std::string& statement) {
    return request(server.port(), "GET", "/query?sql=" + url_encode(statement),
                   {{"Authorization", "Bearer " + other_key}});
}

// How many times each id appears in a reply of rows with an "id" column.
std::map<int, int> id_counts(const std::string& body) {
    // The quote before the digits is optional, so numbers sent as strings and bare numbers both
    // match: "id":"7" and "id":7 each yield 7. Static, so the pattern is compiled once.
    static const std::regex id(R"re("id":"?(\d+))re");
    std::map<int, int> counts;
    // Counts repeats rather than just collecting ids: two rows with id 7 give {7: 2}, which is how
    // a doubled insert is noticed. A body without an id, such as an error envelope, gives an empty
    // map.
    for (auto at = std::sregex_iterator(body.begin(), body.end(), id); at != std::sregex_iterator(); ++at)
        ++counts[std::stoi((*at)[1])];
    return counts;
}

// ---- on each database, one service per test -------------------------------------

enum class Kind { sqlite, postgresql, mariadb };

struct KindCase {
    const char* name;
    Kind kind;
};
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

// Prepares the settings for one of the three databases in SetUp; a test then builds its own
// service from environment() with the pool size it needs. Because the settings outlive a service,
// a test can start a second one on the same data.
class OnEachDatabase : public ::testing::TestWithParam<KindCase> {
protected:
    void SetUp() override {
        const Kind kind = GetParam().kind;
        if (kind == Kind::sqlite) {
            // A file of the test's own, so that a second service can open it.
            base_ = {{"DB_DATABASE", files_.file("velq.db")}};
            // Leaves database_ and lock_ empty, so a test may use database_ only in its server
            // cases.
            return;
        }
        const bool postgresql = kind == Kind::postgresql;
        database_ = postgresql ? postgresql_server() : mariadb_server();
        // Has to come before database_ is dereferenced, which is empty when no server is
        // configured.
        VELQ_REQUIRE_SERVER(database_, postgresql ? postgresql_prefix : mariadb_prefix);
        lock_.emplace();
        base_ = database_->environment();
    }

    // The settings of a service on this test's database, with a pool of `pool_size`.
    Environment environment(int pool_size) const {
        Environment environment = base_;
        environment["DB_POOL_SIZE"] = std::to_string(pool_size);
        environment["API_KEYS"] = std::string(test_key) + "," + other_key;
        return environment;
    }

    TempDir files_;
    std::optional<ServerDatabase> database_;
    std::optional<ServerLock> lock_;
    Environment base_;
};

// Lets one client leave transactions open while four others insert, then stops the service and
// asks a second one what was really stored. An insert that landed in an open transaction would be
// reported as done and then vanish with the rollback.
TEST_P(OnEachDatabase, NoReportedInsertIsLostWhileAnotherKeyLeavesTransactionsOpen) {
    constexpr int writers = 4, inserts_per_writer = 40;
    const std::string table = table_name("ledger");
    std::vector<std::pair<int, bool>> inserts;  // id, reported as stored
    std::vector<std::string> opener_replies;
    {
        VelqServer server(environment(4));
        ASSERT_TRUE(server.started()) << server.process().log();
        run_command(server, "CREATE TABLE " + table + " (id INTEGER NOT NULL)");

        // One key keeps opening transactions, and failing ones, and never ends them.
        std::atomic<bool> writing_done{false};
        // Holds the inserts back until the first BEGIN has been answered, so that a transaction
        // has been abandoned before the first insert.
        std::latch first_left_open(1);
        auto opener = std::async(std::launch::async, [&] {
            std::vector<std::string> replies;
            // Even passes send a plain BEGIN, odd ones a BEGIN followed by a failing SELECT. The
            // first pass runs whatever the flag says, so at least one reply is collected.
            for (int i = 0; i == 0 || !writing_done; ++i) {
                auto reply = query_with_other_key(
                    server, i % 2 == 0 ? "BEGIN" : "BEGIN; SELECT * FROM velq_no_such_table");
                replies.push_back(reply ? reply->body : "no reply");
                // Counted down once, as a latch must not go below zero; it happens even without a
                // reply, so the wait below cannot hang on a lost one.
                if (i == 0) first_left_open.count_down();
            }
            return replies;
        });
        // Another key inserts, on several connections at once.
        first_left_open.wait();
        std::vector<std::future<std::vector<std::pair<int, bool>>>> pending;
        for (int w = 0; w < writers; ++w) {
            // The loop variable w is captured by value because it changes while the tasks run;
            // server and table outlive the tasks, which are joined below.
            pending.push_back(std::async(std::launch::async, [&server, &table, w] {
                std::vector<std::pair<int, bool>> done;
                for (int i = 0; i < inserts_per_writer; ++i) {
                    // Spaces the writers 1000 apart, so ids cannot collide while
                    // inserts_per_writer stays at or below 1000: writer 2 sends 2000 to 2039.
                    const int id = w * 1000 + i;
                    auto reply = server.query("INSERT INTO " + table + " (id) VALUES (" + std::to_string(id) + ")");
                    done.emplace_back(id, reply && reply->body == command_ok);
                }
                return done;
            }));
        }
        for (auto& writer : pending)
            for (auto& insert : writer.get()) inserts.push_back(insert);
        // Set after the writers have finished, so transactions keep being left open during the
        // whole run; without it opener.get() would wait forever.
        writing_done = true;
        opener_replies = opener.get();
        // Whatever still sits in a transaction that was left open is rolled back now.
        server.process().stop();
    }

    // A new service sees only what was committed.
    VelqServer counter(environment(4));
    ASSERT_TRUE(counter.started()) << counter.process().log();
    auto stored = counter.query("SELECT id FROM " + table);
    // Drops the table before the assertions, which could leave the test early and the table
    // behind.
    run_command(counter, "DROP TABLE " + table);
    ASSERT_TRUE(stored);
    const std::map<int, int> copies = id_counts(stored->body);

    std::set<int> sent;
    // A reported id has to be stored, and a stored one has to be there once. With 4 writers of 40
    // inserts this covers 160 ids.
    for (const auto& [id, reported] : inserts) {
        sent.insert(id);
        EXPECT_TRUE(reported) << "insert " << id << " failed";
        const auto found = copies.find(id);
        if (reported) {
            EXPECT_TRUE(found != copies.end()) << "insert " << id << " was reported stored but is lost";
        }
        if (found != copies.end()) {
            EXPECT_EQ(found->second, 1) << "insert " << id << " is stored twice";
        }
    }
    for (const auto& [id, count] : copies) EXPECT_TRUE(sent.count(id)) << "stored id " << id << " was never sent";
    ASSERT_FALSE(opener_replies.empty());
    // Even entries answer the plain BEGIN and must succeed: on SQLite a BEGIN on a connection
    // still in a transaction would be an error. Odd entries had the failing SELECT.
    for (std::size_t i = 0; i < opener_replies.size(); ++i) {
        if (i % 2 == 0) {
            EXPECT_EQ(opener_replies[i], command_ok);
        } else {
            EXPECT_TRUE(starts_with(opener_replies[i], R"({"status":"error",)")) << opener_replies[i];
        }
    }
}

// Sends three transactions over a single connection: row 1 is committed, row 2 rolled back and row
// 3 left open, so just row 1 may remain.
TEST_P(OnEachDatabase, ATransactionWithinOneTextCommitsAndOneLeftOpenIsRolledBack) {
    VelqServer server(environment(1));
    ASSERT_TRUE(server.started()) << server.process().log();
    const std::string table = table_name("one_text");
    run_command(server, "CREATE TABLE " + table + " (id INTEGER NOT NULL)");
    run_command(server, "BEGIN; INSERT INTO " + table + " VALUES (1); COMMIT");
    run_command(server, "BEGIN; INSERT INTO " + table + " VALUES (2); ROLLBACK");
    run_command(server, "BEGIN; INSERT INTO " + table + " VALUES (3)");
    // The only connection of the pool, so the transaction left open would still be visible.
    auto stored = server.query("SELECT id FROM " + table);
    run_command(server, "DROP TABLE " + table);
    ASSERT_TRUE(stored);
    EXPECT_EQ(id_counts(stored->body), (std::map<int, int>{{1, 1}})) << stored->body;
}

TEST_P(OnEachDatabase, AQueryWhoseLaterStatementFailsIsAnError) {
    VelqServer server(environment(1));
    ASSERT_TRUE(server.started()) << server.process().log();
    const std::string table = table_name("later_failure");
    run_command(server, "CREATE TABLE " + table + " (id INTEGER NOT NULL)");
    // The first statement alone would give rows and the last one fails, so the reply shows whether
    // an error after a result is still reported.
    auto reply = server.query("SELECT 1 AS a; INSERT INTO " + table + " VALUES (1); SELECT * FROM velq_no_such_table");
    auto stored = server.query("SELECT id FROM " + table);
    run_command(server, "DROP TABLE " + table);
    ASSERT_TRUE(reply && stored);

    // Each database runs the statements in order up to the failing one; PostgreSQL
    // runs a text of several statements as one transaction and so undoes the insert.
    std::string message;
    // Starts from the case where the insert was committed on its own before the failure;
    // PostgreSQL clears it.
    std::map<int, int> kept{{1, 1}};
    switch (GetParam().kind) {
        case Kind::sqlite:
            message = "SQL logic error: no such table: velq_no_such_table (1)";
            break;
        case Kind::postgresql:
            // Written with the backslashes that the quotes have inside the JSON reply.
            message = R"(pq: relation \"velq_no_such_table\" does not exist)";
            kept.clear();
            break;
        case Kind::mariadb:
            message = "Error 1146: Table '" + database_->database + ".velq_no_such_table' doesn't exist";
            break;
    }
    EXPECT_EQ(reply->body, error_body(message));
    EXPECT_EQ(id_counts(stored->body), kept) << stored->body;
}

INSTANTIATE_TEST_SUITE_P(Databases, OnEachDatabase,
                         ::testing::Values(KindCase{"Sqlite", Kind::sqlite}, KindCase{"Postgresql", Kind::postgresql},
                                           KindCase{"Mariadb", Kind::mariadb}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- state left by one request, seen by the next ---------------------------------

struct StateCase {
    const char* name;
    std::string change;  // sent by one key; its reply does not matter
    std::string probe;   // sent by another: must get the reply of a fresh connection
};
void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

// With a pool of one connection every request lands on the one the change used.
void expect_pristine_after_change(VelqServer& server, const StateCase& c) {
    // The first reply is the yardstick, whatever it is: EXECUTE velq_p fails on a fresh connection
    // and has to fail in the same way afterwards. The probe can leave state too, as the SQLite
    // BEGIN does, and that must also be gone before it is repeated.
    auto before = server.query(c.probe);
    auto changed = query_with_other_key(server, c.change);
    auto after = server.query(c.probe);
    ASSERT_TRUE(before && changed && after);
    EXPECT_EQ(after->body, before->body) << "after " << c.change << " (which replied " << changed->body << ")";
}

Environment one_connection(Environment environment) {
    environment["DB_POOL_SIZE"] = "1";
    environment["API_KEYS"] = std::string(test_key) + "," + other_key;
    return environment;
}

class PostgresqlSession : public SharedDatabaseServer<PostgresqlSession>,
                          public ::testing::WithParamInterface<StateCase> {
public:
    static constexpr const char* prefix = postgresql_prefix;
    static std::optional<ServerDatabase> database_server() { return postgresql_server(); }
    static Environment environment(const ServerDatabase& database) { return one_connection(database.environment()); }
};

TEST_P(PostgresqlSession, LeavesNothingForTheNextRequest) {
    expect_pristine_after_change(*server, GetParam());
}

// The probes are chosen to react to their change. After BEGIN, now() stays at the start of the
// open transaction while statement_timestamp() moves on, so fresh becomes false. After SELECT 1/0
// the aborted transaction refuses even SELECT 1. The false passed to set_config makes the setting
// last for the session, and the advisory lock likewise outlives its statement, so neither goes
// away by itself.
INSTANTIATE_TEST_SUITE_P(
    Changes, PostgresqlSession,
    ::testing::Values(
        StateCase{"FailedTransaction", "BEGIN; SELECT 1/0", "SELECT 1 AS a"},
        StateCase{"OpenTransaction", "BEGIN", "SELECT now() = statement_timestamp() AS fresh"},
        StateCase{"SearchPath", "SET search_path TO velq_elsewhere", "SELECT current_setting('search_path') AS v"},
        StateCase{"SetConfigInASelect", "SELECT set_config('search_path', 'velq_elsewhere', false) AS v",
                  "SELECT current_setting('search_path') AS v"},
        StateCase{"ReadOnly", "SET default_transaction_read_only = on",
                  "SELECT current_setting('default_transaction_read_only') AS v"},
        StateCase{"TimeZone", "SET TimeZone = 'UTC'", "SELECT '2024-07-01 12:00:00+00'::timestamptz AS t"},
        StateCase{"DateStyle", "SET DateStyle = 'German'", "SELECT '2024-01-02'::date AS d"},
        StateCase{"TempTable", "CREATE TEMP TABLE velq_scratch (x int)", "SELECT count(*) AS n FROM velq_scratch"},
        StateCase{"PreparedStatement", "PREPARE velq_p AS SELECT 1", "EXECUTE velq_p"},
        StateCase{"AdvisoryLock", "SELECT pg_advisory_lock(4343) AS l",
                  "SELECT count(*) AS n FROM pg_locks WHERE locktype = 'advisory' AND pid = pg_backend_pid()"}),
    [](const auto& info) { return std::string(info.param.name); });

class MariadbSession : public SharedDatabaseServer<MariadbSession>, public ::testing::WithParamInterface<StateCase> {
public:
    static constexpr const char* prefix = mariadb_prefix;
    static std::optional<ServerDatabase> database_server() { return mariadb_server(); }
    static Environment environment(const ServerDatabase& database) { return one_connection(database.environment()); }
};

TEST_P(MariadbSession, LeavesNothingForTheNextRequest) {
    expect_pristine_after_change(*server, GetParam());
}

// Some changes show by their effect. ANSI_QUOTES turns "x" from a string into a column name, so
// the probe would fail; under latin1 the four UTF-8 bytes of the emoji count as four characters
// instead of one; IS_USED_LOCK gives the holder's connection id, so the probe is true just when
// the lock is free.
INSTANTIATE_TEST_SUITE_P(
    Changes, MariadbSession,
    ::testing::Values(
        StateCase{"OpenTransaction", "START TRANSACTION", "SELECT @@in_transaction AS t"},
        StateCase{"UserVariable", "SET @velq_x = 1", "SELECT @velq_x AS v"},
        StateCase{"UserVariableInASelect", "SELECT @velq_x := 5 AS v", "SELECT @velq_x AS v"},
        StateCase{"DefaultDatabase", "USE information_schema", "SELECT DATABASE() AS d"},
        StateCase{"SqlMode", "SET SESSION sql_mode = 'ANSI_QUOTES'", R"(SELECT "x" AS v)"},
        StateCase{"ReadOnly", "SET SESSION TRANSACTION READ ONLY", "SELECT @@tx_read_only AS v"},
        StateCase{"CharacterSet", "SET NAMES latin1", "SELECT CHAR_LENGTH('😀') AS n"},
        StateCase{"TempTable", "CREATE TEMPORARY TABLE velq_scratch (x INT)", "SELECT COUNT(*) AS n FROM velq_scratch"},
        StateCase{"PreparedStatement", "PREPARE velq_p FROM 'SELECT 1'", "EXECUTE velq_p"},
        StateCase{"NamedLock", "SELECT GET_LOCK('velq_session_lock', 0) AS l",
                  "SELECT IS_USED_LOCK('velq_session_lock') IS NULL AS free"}),
    [](const auto& info) { return std::string(info.param.name); });

class SqliteSession : public SharedServer<SqliteSession, ::testing::TestWithParam<StateCase>> {
public:
    static Environment environment() { return one_connection({}); }
};

TEST_P(SqliteSession, LeavesNothingForTheNextRequest) {
    expect_pristine_after_change(*server, GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SqliteSession,
    ::testing::Values(
        // A second BEGIN fails inside a transaction that is still open.
        StateCase{"OpenTransaction", "BEGIN", "BEGIN"}, StateCase{"Savepoint", "SAVEPOINT s", "BEGIN"},
        StateCase{"ForeignKeys", "PRAGMA foreign_keys = ON", "SELECT foreign_keys AS v FROM pragma_foreign_keys"},
        StateCase{"CaseSensitiveLike", "PRAGMA case_sensitive_like = ON", "SELECT 'a' LIKE 'A' AS v"},
        StateCase{"QueryOnly", "PRAGMA query_only = ON",
                  "CREATE TABLE IF NOT EXISTS velq_probe (x); INSERT INTO velq_probe VALUES (1)"},
        StateCase{"Attach", "ATTACH ':memory:' AS side", "SELECT COUNT(*) AS n FROM pragma_database_list"},
        StateCase{"TempTable", "CREATE TEMP TABLE scratch (x)", "SELECT COUNT(*) AS n FROM scratch"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velq::test
