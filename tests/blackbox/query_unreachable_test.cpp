// A database that cannot be reached when the service starts: start-up does not
// contact it, every statement reports the client's error, and serving goes on.

#include <gtest/gtest.h>

#include "support/databases.hpp"
#include "support/velq_server.hpp"

namespace velq::test {
namespace {

// Runs the service against databases that cannot be opened and checks what clients see. Each case
// supplies the settings and the start of the expected error; the test swaps in a closed port,
// starts the service and sends a query and a command in three rounds. Both must fail with HTTP 200
// and an error envelope, after which the health route must still answer.
struct UnreachableCase {
    const char* name;
    Environment environment;  // {port} stands for a closed port
    std::string message_prefix;  // of the client's error text
};
void PrintTo(const UnreachableCase& c, std::ostream* os) { *os << c.name; }

class Unreachable : public ::testing::TestWithParam<UnreachableCase> {};

TEST_P(Unreachable, StatementsFailWithTheClientsTextAndServingGoesOn) {
    Environment environment = GetParam().environment;
    // Edits the test's own copy, as the parameter is const; the SQLite case has no {port} and
    // passes through unchanged.
    for (auto& [name, value] : environment)
        if (value == "{port}") value = std::to_string(free_port());  // nothing listens there
    VelqServer server(environment);
    ASSERT_TRUE(server.started()) << server.process().log();

    // The prefix is spliced into JSON text unescaped, so a case must give it as it appears inside
    // the reply's string.
    const std::string envelope_start = R"({"status":"error","message":")" + GetParam().message_prefix;
    const std::string envelope_end = R"(","data":{}})";
    for (int round = 0; round < 3; ++round) {
        auto query = server.query("SELECT 1 AS a");
        ASSERT_TRUE(query);
        EXPECT_EQ(query->status, 200);
        EXPECT_EQ(query->header("Content-Type").value_or(""), "application/json");
        EXPECT_TRUE(starts_with(query->body, envelope_start)) << query->body;
        EXPECT_TRUE(query->body.ends_with(envelope_end)) << query->body;
        // The MariaDB case has an empty prefix, which the check of the start accepts even for an
        // empty message; this rules that out.
        EXPECT_EQ(query->body.find(R"("message":"")"), std::string::npos) << query->body;

        auto command = server.query("CREATE TABLE t (a INT)");
        ASSERT_TRUE(command);
        EXPECT_EQ(command->status, 200);
        EXPECT_EQ(command->header("Content-Type").value_or(""), "text/plain; charset=utf-8");
        EXPECT_TRUE(starts_with(command->body, envelope_start)) << command->body;
        // A command's reply ends in a line feed after the envelope, unlike the query's reply
        // above.
        EXPECT_TRUE(command->body.ends_with(envelope_end + "\n")) << command->body;
    }
    auto health = server.get("/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->body, R"({"alive": true})");
    EXPECT_TRUE(server.process().running());
}

Environment server_at_closed_port(const char* driver) {
    return {{"DB_DRIVER", driver},      {"DB_HOST", "127.0.0.1"}, {"DB_PORT", "{port}"},
            {"DB_DATABASE", "velq_test"}, {"DB_USERNAME", "velq"},  {"DB_PASSWORD", "secret"}};
}

INSTANTIATE_TEST_SUITE_P(
    Databases, Unreachable,
    ::testing::Values(UnreachableCase{"Postgresql", server_at_closed_port("postgres"), "pq: "},
                      UnreachableCase{"Mariadb", server_at_closed_port("mysql"), ""},
                      UnreachableCase{"SqliteInMissingDirectory",
                                      {{"DB_DATABASE", "/nonexistent-velq-directory/velq.db"}},
                                      "unable to open database file (14)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velq::test
