// Many /query requests at once against each kind of database: none may fail,
// and every write must land.

#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <vector>

#include "support/databases.hpp"
#include "support/velq_server.hpp"

namespace velq::test {
namespace {

// The kind decides the setup in MixedLoad: sqlite keeps the default Environment and takes no lock,
// while the other two look up their server, hold a ServerLock and run the service with that
// server's environment.
enum class Kind { sqlite, postgresql, mariadb };

struct KindCase {
    const char* name;
    Kind kind;
};
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

// Fires every statement at once, each on its own connection, and waits for all.
std::vector<std::optional<HttpResponse>> all_at_once(VelqServer& server, const std::vector<std::string>& statements) {
    // The count equals the number of tasks, so no request leaves before the last thread has
    // arrived. Declared before pending, the latch outlives the futures, whose destructors wait for
    // their threads.
    std::latch start(static_cast<std::ptrdiff_t>(statements.size()));
    std::vector<std::future<std::optional<HttpResponse>>> pending;
    for (const auto& statement : statements) {
        // std::launch::async is needed: a deferred task would run inside get() below, and the
        // first one would wait on the latch for good.
        pending.push_back(std::async(std::launch::async, [&server, &start, &statement] {
            start.arrive_and_wait();
            return server.query(statement);
        }));
    }
    std::vector<std::optional<HttpResponse>> replies;
    // Collected in the order of the statements, not of completion, so replies[i] answers
    // statements[i].
    for (auto& reply : pending) replies.push_back(reply.get());
    return replies;
}

class MixedLoad : public ::testing::TestWithParam<KindCase> {};

TEST_P(MixedLoad, TwoHundredConcurrentRequestsAllSucceed) {
    // Declared before the server and so released after the server has been destroyed; it stays
    // empty for SQLite.
    std::optional<ServerLock> lock;
    Environment environment;
    if (GetParam().kind != Kind::sqlite) {
        const bool postgresql = GetParam().kind == Kind::postgresql;
        auto database = postgresql ? postgresql_server() : mariadb_server();
        VELQ_REQUIRE_SERVER(database, postgresql ? postgresql_prefix : mariadb_prefix);
        lock.emplace();
        environment = database->environment();
    }
    VelqServer server(environment);
    ASSERT_TRUE(server.started()) << server.process().log();

    const std::string table = table_name(std::string("mixed_") + GetParam().name);
    auto run = [&](const std::string& statement) {
        auto response = server.query(statement);
        ASSERT_TRUE(response) << statement;
        ASSERT_EQ(response->body, command_ok) << statement;
    };
    run("DROP TABLE IF EXISTS " + table);
    run("CREATE TABLE " + table + " (id INT, n INT)");
    // Ten rows for the updates to hit by i % 10; n starts at 0, so its sum later equals the number
    // of updates.
    run("INSERT INTO " + table + " VALUES (0, 0), (1, 0), (2, 0), (3, 0), (4, 0), (5, 0), (6, 0), (7, 0), (8, 0), (9, 0)");

    std::vector<std::string> statements;
    int inserts = 0, updates = 0;
    for (int i = 0; i < 200; ++i) {
        // 200 rounds give 67 selects, 67 inserts and 66 updates. The updates go to ten rows, so
        // each row is raised six or seven times and writers compete for it.
        switch (i % 3) {
            case 0:
                statements.push_back("SELECT id, n FROM " + table + " WHERE id < 10 ORDER BY id");
                break;
            case 1:
                // Ids run from 1001 to 1199, out of reach of the select's id < 10 and the updates'
                // 0 to 9, and n = 0 leaves the sum alone.
                statements.push_back("INSERT INTO " + table + " VALUES (" + std::to_string(1000 + i) + ", 0)");
                ++inserts;
                break;
            default:
                statements.push_back("UPDATE " + table + " SET n = n + 1 WHERE id = " + std::to_string(i % 10));
                ++updates;
        }
    }
    auto replies = all_at_once(server, statements);
    for (std::size_t i = 0; i < replies.size(); ++i) {
        ASSERT_TRUE(replies[i]) << statements[i];
        EXPECT_EQ(replies[i]->status, 200);
        // Only the common start is compared, since the n values a select sees depend on which
        // updates have already landed.
        EXPECT_TRUE(starts_with(replies[i]->body, R"({"status":"success","message":"Query successful","data":{)"))
            << statements[i] << " -> " << replies[i]->body;
    }

    // Counts and sums are text on every database here.
    auto inserted = server.query("SELECT COUNT(*) AS c FROM " + table + " WHERE id >= 1000");
    auto updated = server.query("SELECT SUM(n) AS s FROM " + table);
    run("DROP TABLE " + table);
    ASSERT_TRUE(inserted && updated);
    EXPECT_EQ(inserted->body, success_rows(R"([{"c":")" + std::to_string(inserts) + R"("}])"));
    // 66 here; an update lost between two writers would make the sum smaller.
    EXPECT_EQ(updated->body, success_rows(R"([{"s":")" + std::to_string(updates) + R"("}])"));
    EXPECT_TRUE(server.process().running());
}

INSTANTIATE_TEST_SUITE_P(Databases, MixedLoad,
                         ::testing::Values(KindCase{"Sqlite", Kind::sqlite}, KindCase{"Postgresql", Kind::postgresql},
                                           KindCase{"Mariadb", Kind::mariadb}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SqliteWriters, FiftyConcurrentInsertsIntoOneFileAllLand) {
    VelqServer server;
    ASSERT_TRUE(server.started()) << server.process().log();
    auto created = server.query("CREATE TABLE w (v INTEGER)");
    ASSERT_TRUE(created);
    ASSERT_EQ(created->body, command_ok);

    std::vector<std::string> statements;
    for (int i = 0; i < 50; ++i) statements.push_back("INSERT INTO w VALUES (" + std::to_string(i) + ")");
    auto replies = all_at_once(server, statements);
    for (std::size_t i = 0; i < replies.size(); ++i) {
        ASSERT_TRUE(replies[i]) << statements[i];
        EXPECT_EQ(replies[i]->body, command_ok) << statements[i];
    }
    auto counted = server.query("SELECT COUNT(*) AS c, COUNT(DISTINCT v) AS d, MIN(v) AS lo, MAX(v) AS hi FROM w");
    ASSERT_TRUE(counted);
    // 50 rows, 50 distinct values and the range 0 to 49 together rule out a lost or doubled
    // insert. Keys come in byte order, hi before lo, whatever order the select names them in.
    EXPECT_EQ(counted->body, success_rows(R"([{"c":"50","d":"50","hi":"49","lo":"0"}])"));
}

}  // namespace
}  // namespace velq::test
