#pragma once
// Test fixtures that share one running velq among all tests of a suite: started
// before the suite's first test, stopped after its last.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "support/databases.hpp"
#include "support/velq_server.hpp"

namespace velq::test {

// Runs a command that must succeed; when it does not, the server's log says why.
inline void run_command(VelqServer& server, const std::string& statement) {
    auto response = server.query(statement);
    ASSERT_TRUE(response) << statement << "\nserver log:\n" << server.process().log();
    ASSERT_EQ(response->body, command_ok) << statement << "\nserver log:\n" << server.process().log();
}

// A velq on a fresh SQLite file, started with Suite::environment(). Base is
// ::testing::Test or a ::testing::TestWithParam<...>.
template <class Suite, class Base = ::testing::Test>
class SharedServer : public Base {
protected:
    static void SetUpTestSuite() { server = std::make_unique<VelqServer>(Suite::environment()); }
    static void TearDownTestSuite() { server.reset(); }
    void SetUp() override { ASSERT_TRUE(server->started()) << server->process().log(); }
    static void run(const std::string& statement) { run_command(*server, statement); }

    static inline std::unique_ptr<VelqServer> server;
};

// A velq on one of the test database servers (Suite::database_server(), whose
// settings come from the variables under Suite::prefix), started with
// Suite::environment(database). The shared restart lock is held meanwhile. Without
// the server's settings the tests step aside, or fail in CI.
template <class Suite>
class SharedDatabaseServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        database = Suite::database_server();
        if (!database) return;
        lock = std::make_unique<ServerLock>();
        server = std::make_unique<VelqServer>(Suite::environment(*database));
    }
    static void TearDownTestSuite() {
        server.reset();
        lock.reset();
    }
    void SetUp() override {
        VELQ_REQUIRE_SERVER(database, Suite::prefix);
        ASSERT_TRUE(server->started()) << server->process().log();
    }
    static void run(const std::string& statement) { run_command(*server, statement); }

    static inline std::optional<ServerDatabase> database;
    static inline std::unique_ptr<ServerLock> lock;
    static inline std::unique_ptr<VelqServer> server;
};

}  // namespace velq::test
