// The retry rule of Database: a statement whose connection turned out bad before
// the statement reached the server runs again, twice on any connection and then
// once on a new one; every other failure is final.

#include <gtest/gtest.h>

#include <vector>

#include "platform/sql/database.hpp"
#include "sql/sqlite/fake_driver.hpp"

namespace velq::sql::testing {
namespace {

enum class Call { execute, query };

struct RetryCase {
    const char* name;
    Call call;
    int bad_statements;
    bool ok;
    std::vector<int> statements_on;  // connection ids, in order of the attempts
    int connects;
};

// Every case starts with idle connections 1, 2 and 3; 3 is handed out first.
const RetryCase retry_cases[] = {
    {"ExecuteFirstTry", Call::execute, 0, true, {3}, 3},
    {"ExecuteAfterOneBadConnection", Call::execute, 1, true, {3, 2}, 3},
    // The third try takes a new connection although connection 1 is idle.
    {"ExecuteAfterTwoBadConnections", Call::execute, 2, true, {3, 2, 4}, 4},
    {"ExecuteGivesUpAfterThreeBadConnections", Call::execute, 3, false, {3, 2, 4}, 4},
    {"QueryAfterOneBadConnection", Call::query, 1, true, {3, 2}, 3},
    {"QueryAfterTwoBadConnections", Call::query, 2, true, {3, 2, 4}, 4},
    {"QueryGivesUpAfterThreeBadConnections", Call::query, 3, false, {3, 2, 4}, 4},
};

void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

class RetryTest : public ::testing::TestWithParam<RetryCase> {
protected:
    RetryTest() : db(std::make_unique<FakeDriver>(world), PoolOptions{4, 4}) {
        std::vector<Lease> leases;
        for (int i = 0; i < 3; ++i) leases.push_back(std::move(db.pool().acquire(Pool::Reuse::allowed).value()));
        // Returned in reverse, so the idle list hands out 3, then 2, then 1.
    }

    FakeWorld world;
    Database db;
};

TEST_P(RetryTest, RetriesOnlyBadConnections) {
    const RetryCase& c = GetParam();
    ASSERT_EQ(db.pool().idle_count(), 3u);
    world.bad_statements = c.bad_statements;

    std::string message;
    bool ok = false;
    if (c.call == Call::execute) {
        Status status = db.execute("UPDATE t SET a = 1");
        ok = !status;
        if (status) message = status->message;
    } else {
        Result<Rows> rows = db.query("SELECT a FROM t");
        ok = rows.ok();
        if (ok) {
            ASSERT_TRUE(rows.value().next());
            // The rows come from the connection the last attempt used.
            EXPECT_EQ(rows.value().row()[0], Value{std::int64_t{c.statements_on.back()}});
        } else {
            message = rows.error().message;
        }
    }

    EXPECT_EQ(ok, c.ok) << message;
    EXPECT_EQ(world.statements_on, c.statements_on);
    EXPECT_EQ(world.connects, c.connects);
    if (!c.ok) {
        EXPECT_EQ(message, "connection 4 is gone");
    }
    // Bad connections are closed, never put back for reuse.
    EXPECT_EQ(world.closed, c.bad_statements);
}

INSTANTIATE_TEST_SUITE_P(Database, RetryTest, ::testing::ValuesIn(retry_cases),
                         [](const auto& info) { return std::string(info.param.name); });

class NoRetryTest : public ::testing::Test {
protected:
    FakeWorld world;
    Database db{std::make_unique<FakeDriver>(world), PoolOptions{4, 4}};
};

TEST_F(NoRetryTest, OtherStatementErrorsAreFinal) {
    world.statement_error = "Error 1146: Table 'x.t' doesn't exist";

    Status status = db.execute("UPDATE t SET a = 1");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->message, world.statement_error);
    EXPECT_FALSE(status->bad_connection);

    Result<Rows> rows = db.query("SELECT a FROM t");
    ASSERT_FALSE(rows.ok());
    EXPECT_EQ(rows.error().message, world.statement_error);

    EXPECT_EQ(world.statements_on, (std::vector<int>{1, 1}));
    // The connection is still good and stays in the pool.
    EXPECT_EQ(world.closed, 0);
    EXPECT_EQ(db.pool().idle_count(), 1u);
}

TEST_F(NoRetryTest, ConnectFailureIsFinal) {
    world.failing_connects = 1;

    Status status = db.execute("UPDATE t SET a = 1");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->message, "connection refused");
    EXPECT_EQ(world.connect_calls, 1);
    EXPECT_TRUE(world.statements_on.empty());
}

TEST_F(NoRetryTest, RowsHoldTheirConnectionUntilDestroyed) {
    {
        Result<Rows> rows = db.query("SELECT a FROM t");
        ASSERT_TRUE(rows.ok());
        EXPECT_EQ(db.pool().open_count(), 1u);
        EXPECT_EQ(db.pool().idle_count(), 0u);
    }
    EXPECT_EQ(db.pool().idle_count(), 1u);
}

}  // namespace
}  // namespace velq::sql::testing
