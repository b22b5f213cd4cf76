// The PostgreSQL driver driven without blocking: begin() and step() never wait
// for the server, and the outcomes are those of the blocking calls.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/sql/postgresql/postgresql_driver.hpp"
#include "sql/servers/server_support.hpp"

namespace velq::sql::testing {
namespace {

// Takes statements through the driver's non-blocking calls in their fixed order: begin() starts
// one, step() is repeated with waits on the socket it names, and take_rows() or take_outcome()
// then collects the result. The last argument of begin() decides which: true goes with rows, false
// with only success or failure. Rows are read in the same manner, with ready() asked before
// next(). The outcome tests run one list of texts both ways and end with a blocking execute(),
// which shows that the connection is idle again.
class PostgresSteps : public ::testing::Test {
protected:
    void SetUp() override {
        settings_ = ServerSettings::from_env(test::postgresql_prefix);
        VELQ_REQUIRE_SERVER(settings_, test::postgresql_prefix);
        postgresql::Options o;
        o.host = settings_->host;
        o.port = settings_->port;
        o.database = settings_->database;
        o.username = settings_->user;
        o.password = settings_->password;
        auto connected = postgresql::make_driver(std::move(o))->connect();
        ASSERT_TRUE(connected) << connected.error().message;
        connection_ = std::move(connected.value());
        // The tests below rest on this mode, so a connection without it stops them here.
        ASSERT_TRUE(connection_->nonblocking());
    }

    // Declared before the connection and so released after it has closed.
    ServerLock lock_;
    std::optional<ServerSettings> settings_;
    std::unique_ptr<Connection> connection_;
};

// The server cannot answer before the statement's sleep ends, so a step that
// returned at once and asks to wait for reading did not block.
TEST_F(PostgresSteps, AStepReturnsAtOnceWhileTheServerWorks) {
    // begin() returns an optional error, so false means that the statement was started.
    ASSERT_FALSE(connection_->begin("SELECT pg_sleep(0.3), 7 AS n", nullptr, true));
    const SocketWait first = connection_->step();
    EXPECT_EQ(first.what, SocketWait::For::reading);
    EXPECT_GE(first.socket, 0);
    step_through(*connection_);
    Result<std::unique_ptr<ResultSet>> rows = connection_->take_rows();
    ASSERT_TRUE(rows) << rows.error().message;
    ASSERT_TRUE(rows.value()->next());
    // Integers arrive as 64-bit numbers here, not as text. Column 0 is the empty result of
    // pg_sleep().
    EXPECT_EQ(rows.value()->row()[1], Value{std::int64_t{7}});
    EXPECT_FALSE(rows.value()->next());
    // next() is false both at the end and on a failure; error() tells the two apart.
    EXPECT_FALSE(rows.value()->error());
}

// More rows than the socket holds: reading on with ready() between rows gets
// every one of them, in order.
TEST_F(PostgresSteps, ManyRowsAreReadThroughWithWaitsBetweenThem) {
    ASSERT_FALSE(connection_->begin("SELECT x, repeat('r', 100) FROM generate_series(1, 100000) x", nullptr, true));
    step_through(*connection_);
    Result<std::unique_ptr<ResultSet>> rows = connection_->take_rows();
    ASSERT_TRUE(rows) << rows.error().message;
    std::int64_t expected = 0;
    bool in_order = true;
    // ready() is asked again after each wait until it wants none, and only then is next() called,
    // so next() need not wait itself.
    for (;;) {
        while (SocketWait wait = rows.value()->ready()) block_on(wait);
        if (!rows.value()->next()) break;
        // The increment stands behind &&, so counting stops at the first mismatch. If the third
        // row held 5, expected would stay at 3 and both checks below would fail.
        in_order = in_order && rows.value()->row()[0] == Value{++expected};
    }
    EXPECT_TRUE(in_order);
    EXPECT_EQ(expected, 100000);
    EXPECT_FALSE(rows.value()->error());
}

struct OutcomeCase {
    const char* name;
    std::string text;
    // Only the query test compares these; the command test runs the same text and ignores them.
    std::vector<std::string> rows;  // first column of each row; for a query
    const char* error;              // the failure's beginning, empty for none
};
// Prints the name alone, which keeps the 4 MiB text of LongText out of the test output.
void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

// In FailsPartWay integer division gives 1/2 = 0 and 1/1 = 1, then x = 3 divides by zero, so two
// rows precede the error. In CopyOutThenRows the copied data is dropped and does not count as
// rows.
const OutcomeCase query_cases[] = {
    {"Rows", "SELECT x FROM generate_series(1, 3) x", {"1", "2", "3"}, ""},
    {"NoRows", "SELECT 1 WHERE false", {}, ""},
    {"FailsBeforeRows", "SELECT * FROM no_such_table", {}, "pq: relation \"no_such_table\" does not exist"},
    {"FailsPartWay", "SELECT 1 / (3 - x) FROM generate_series(1, 5) x", {"0", "1"}, "pq: division by zero"},
    {"LaterStatementFails", "SELECT 5; SELECT 1 / 0", {"5"}, "pq: division by zero"},
    {"CommandsOnly", "CREATE TEMP TABLE steps_t(a int); DROP TABLE steps_t", {}, ""},
    {"CopyOutThenRows", "COPY (SELECT 1) TO STDOUT; SELECT 9", {"9"}, ""},
    // Longer than the socket's buffers: sending takes several steps.
    {"LongText", "SELECT 1 AS n /*" + std::string(4 << 20, 'x') + "*/", {"1"}, ""},
};

class PostgresStepOutcomes : public PostgresSteps, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(PostgresStepOutcomes, QueriesEndAsTheBlockingCallsDo) {
    const OutcomeCase& c = GetParam();
    ASSERT_FALSE(connection_->begin(c.text, nullptr, true));
    step_through(*connection_);
    Result<std::unique_ptr<ResultSet>> rows = connection_->take_rows();
    const Table got = rows ? read_stepwise(*rows.value()) : Table{{}, {}, rows.error()};
    EXPECT_EQ(first_column_text(got), c.rows);
    expect_failure_begins(got.error, c.error);
    // The connection is idle again and takes the next statement.
    rows = Result<std::unique_ptr<ResultSet>>(Error{""});
    EXPECT_FALSE(connection_->execute("SELECT 1"));
}

TEST_P(PostgresStepOutcomes, CommandsEndAsTheBlockingCallsDo) {
    const OutcomeCase& c = GetParam();
    ASSERT_FALSE(connection_->begin(c.text, nullptr, false));
    step_through(*connection_);
    const MaybeError failure = connection_->take_outcome();
    expect_failure_begins(failure, c.error);
    EXPECT_FALSE(connection_->execute("SELECT 1"));
}

INSTANTIATE_TEST_SUITE_P(Texts, PostgresStepOutcomes, ::testing::ValuesIn(query_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PostgresSteps, BoundParametersGoThroughTheSameSteps) {
    // Passed by pointer and kept in a local, so the values outlive all the steps. The quote in
    // "it's" needs no escaping, because parameters travel apart from the statement's text.
    const Params params{std::int64_t{41}, std::string("it's")};
    ASSERT_FALSE(connection_->begin("SELECT $1::bigint + 1, $2::text", &params, true));
    step_through(*connection_);
    Result<std::unique_ptr<ResultSet>> rows = connection_->take_rows();
    ASSERT_TRUE(rows) << rows.error().message;
    ASSERT_TRUE(rows.value()->next());
    EXPECT_EQ(rows.value()->row()[0], Value{std::int64_t{42}});
    EXPECT_EQ(rows.value()->row()[1], Value{std::string("it's")});
}

}  // namespace
}  // namespace velq::sql::testing
