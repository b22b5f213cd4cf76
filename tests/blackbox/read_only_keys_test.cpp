// Keys of API_KEYS_READ_ONLY are admitted like the others; their statements run
// on a pool of their own that cannot write, whatever the statement does: SQLite
// opens the file (and whatever it attaches) read-only, PostgreSQL and MariaDB
// connect as a user granted only reading, with read-only sessions besides.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/databases.hpp"
#include "support/velq_server.hpp"

namespace velq::test {
namespace {

// Checks that a key listed as read-only can read but not change data. The full key prepares a
// table, the reader's key then sends a read and a series of writes, and a count by the full key
// shows that the one prepared row is still alone. That last count matters because an error reply
// by itself does not prove that nothing was stored. The SQLite test needs no outside server, while
// the parameterised one needs a configured database server and a reader account.
const std::string reader_key = "reader-key-0123456789";

std::optional<HttpResponse> as_reader(VelqServer& server, const std::string& statement) {
    return request(server.port(), "GET", "/query?sql=" + url_encode(statement),
                   {{"Authorization", "Bearer " + reader_key}});
}

// A missing reply counts as not refused, so a crash or a dropped connection cannot pass for a
// refusal.
bool refused(const std::optional<HttpResponse>& response) {
    return response && starts_with(response->body, R"({"status":"error")");
}

TEST(ReadOnlyKeysSqlite, ReadButNeverWriteByAnyRoute) {
    VelqServer server({{"API_KEYS_READ_ONLY", reader_key}});
    ASSERT_TRUE(server.started()) << server.process().log();
    ASSERT_EQ(server.query("CREATE TABLE t (n INTEGER)")->body, command_ok);
    ASSERT_EQ(server.query("INSERT INTO t VALUES (1)")->body, command_ok);
    // Creates other.db with its table, so that the reader's later insert into o.u does not fail
    // merely because the table is missing.
    ASSERT_EQ(server.query("ATTACH 'other.db' AS o; CREATE TABLE o.u (n INTEGER)")->body, command_ok);

    auto read = as_reader(server, "SELECT n FROM t");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->body, success_rows(R"([{"n":"1"}])"));

    const std::string writes[] = {
        "INSERT INTO t VALUES (2)",
        "CREATE TABLE v (n INTEGER)",
        "ATTACH 'other.db' AS o; INSERT INTO o.u VALUES (2)",
        "PRAGMA query_only = 0; INSERT INTO t VALUES (2)",
        "SELECT n FROM t; INSERT INTO t VALUES (2)",
    };
    for (const std::string& write : writes) {
        auto response = as_reader(server, write);
        EXPECT_TRUE(refused(response)) << write << ": " << (response ? response->body : "no reply");
        if (response) {
            // Asks for the read-only error itself, as a mistyped statement or a missing table
            // would also give an error envelope.
            EXPECT_NE(response->body.find("readonly"), std::string::npos) << write << ": " << response->body;
        }
    }
    // The key is the bearer token: an api_key parameter cannot move it to the other pool.
    auto mixed = request(server.port(), "GET",
                         "/query?api_key=" + std::string(test_key) + "&sql=" + url_encode("INSERT INTO t VALUES (3)"),
                         {{"Authorization", "Bearer " + reader_key}});
    EXPECT_TRUE(refused(mixed));
    // Given as the parameter, the reader's key reads too.
    auto by_parameter =
        request(server.port(), "GET", "/query?api_key=" + reader_key + "&sql=" + url_encode("INSERT INTO t VALUES (4)"));
    EXPECT_TRUE(refused(by_parameter));

    auto count = server.query("SELECT count(*) AS c FROM t");
    ASSERT_TRUE(count);
    // The reader tried to insert the values 2, 3 and 4 into t, so a single stored insert would
    // already make this 2 or more.
    EXPECT_EQ(count->body, success_rows(R"([{"c":"1"}])"));
}

struct ServerCase {
    const char* name;
    // Called when the test runs; an empty result means that there is no server to test against.
    std::optional<ServerDatabase> (*settings)();
    const char* prefix;
    // A statement that turns the session's read-only setting off before a write.
    const char* unguard;
};
void PrintTo(const ServerCase& c, std::ostream* os) { *os << c.name; }

class ReadOnlyKeysServer : public ::testing::TestWithParam<ServerCase> {};

TEST_P(ReadOnlyKeysServer, ReadButNeverWriteEvenWithTheSessionGuardOff) {
    const ServerCase& c = GetParam();
    auto database = c.settings();
    VELQ_REQUIRE_SERVER(database, c.prefix);
    // Declared before the server, so it is released after the server has been destroyed.
    ServerLock lock;
    const std::string prefix = c.prefix;
    Environment environment = database->environment();
    environment["API_KEYS_READ_ONLY"] = reader_key;
    environment["DB_READ_ONLY_USERNAME"] = env_value(prefix + "_READER_USER");
    environment["DB_READ_ONLY_PASSWORD"] = env_value(prefix + "_READER_PASSWORD");
    if (environment["DB_READ_ONLY_USERNAME"].empty()) GTEST_SKIP() << prefix << "_READER_USER is not set";
    VelqServer server(environment);
    ASSERT_TRUE(server.started()) << server.process().log();

    const std::string table = table_name();
    // The reply is ignored: this clears a leftover table that would make the CREATE below fail.
    server.query("DROP TABLE IF EXISTS " + table);
    ASSERT_EQ(server.query("CREATE TABLE " + table + " (n INT)")->body, command_ok);
    ASSERT_EQ(server.query("INSERT INTO " + table + " VALUES (1)")->body, command_ok);

    auto read = as_reader(server, "SELECT count(*) AS c FROM " + table);
    ASSERT_TRUE(read);
    EXPECT_TRUE(starts_with(read->body, R"({"status":"success")")) << read->body;

    // With PostgreSQL the second text starts with SET default_transaction_read_only = off, so the
    // session no longer refuses the insert and the reader account's missing grants have to.
    const std::string writes[] = {
        "INSERT INTO " + table + " VALUES (2)",
        std::string(c.unguard) + "; INSERT INTO " + table + " VALUES (2)",
        "DROP TABLE " + table,
    };
    for (const std::string& write : writes) {
        auto response = as_reader(server, write);
        EXPECT_TRUE(refused(response)) << write << ": " << (response ? response->body : "no reply");
    }
    // Also shows that the DROP had no effect, since the table must still be there to be counted.
    auto count = server.query("SELECT count(*) AS c FROM " + table);
    ASSERT_TRUE(count);
    EXPECT_EQ(count->body, success_rows(R"([{"c":"1"}])"));
    server.query("DROP TABLE " + table);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ReadOnlyKeysServer,
    ::testing::Values(ServerCase{"Postgresql", postgresql_server, postgresql_prefix,
                                 "SET default_transaction_read_only = off"},
                      ServerCase{"Mariadb", mariadb_server, mariadb_prefix, "SET SESSION TRANSACTION READ WRITE"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velq::test
