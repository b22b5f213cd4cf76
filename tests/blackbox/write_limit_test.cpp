// The reply must be written within 15 s of the end of the request's headers. A
// statement that outlasts that limit still runs to its end and commits, but its
// reply is not written: the connection just ends.

#include <gtest/gtest.h>

#include "support/databases.hpp"
#include "support/velq_server.hpp"

namespace velq::test {
namespace {

TEST(WriteLimit, AReplyReadyAfterItIsNotWrittenButTheStatementCommits) {
    auto database = postgresql_server();
    VELQ_REQUIRE_SERVER(database, postgresql_prefix);
    ServerLock lock;
    VelqServer server(database->environment());
    ASSERT_TRUE(server.started()) << server.process().log();
    const std::string table = table_name();
    ASSERT_EQ(server.query("DROP TABLE IF EXISTS " + table)->body, command_ok);
    ASSERT_EQ(server.query("CREATE TABLE " + table + " (n int)")->body, command_ok);

    // Well past the limit, so that even a loaded machine is not near its edge.
    Connection connection(server.port());
    ASSERT_TRUE(connection.send(query_request("INSERT INTO " + table + " SELECT 1 FROM pg_sleep(19)")));
    EXPECT_FALSE(connection.read_response(false, std::chrono::seconds(60))) << "a late reply was written";
    EXPECT_TRUE(connection.closed_by_peer(std::chrono::seconds(1)));

    auto count = server.query("SELECT count(*) AS n FROM " + table);
    ASSERT_TRUE(count);
    EXPECT_EQ(count->body, success_rows(R"([{"n":"1"}])"));
    server.query("DROP TABLE " + table);
}

}  // namespace
}  // namespace velq::test
