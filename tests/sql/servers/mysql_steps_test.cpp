// The MariaDB driver driven without blocking: begin() and step() never wait for
// the server, the outcomes are those of the blocking calls, and the session reset
// sent when a connection was given back is finished by the next statement's steps.
// Statements with parameters (prepared statements) go the same way.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "platform/sql/mysql/connect_steps.hpp"
#include "platform/sql/mysql/mysql_driver.hpp"
#include "sql/servers/server_support.hpp"

namespace velq::sql::testing {
namespace {

class MysqlSteps : public ::testing::Test {
protected:
    void SetUp() override {
        settings_ = ServerSettings::from_env(test::mariadb_prefix);
        VELQ_REQUIRE_SERVER(settings_, test::mariadb_prefix);
        connection_ = connect();
        ASSERT_TRUE(connection_);
        ASSERT_TRUE(connection_->nonblocking());
    }

    mysql::Options options() const {
        return mysql::Options{settings_->host, settings_->port, settings_->database, settings_->user,
                              settings_->password};
    }

    std::unique_ptr<Connection> connect(bool read_only = false) {
        auto connected = mysql::make_driver(options(), read_only)->connect();
        if (!connected) {
            ADD_FAILURE() << connected.error().message;
            return nullptr;
        }
        return std::move(connected.value());
    }

    // The rows of a query begun and stepped through, or its failure as the error.
    Table stepped_query(Connection& connection, const std::string& text, const Params* params = nullptr) {
        if (MaybeError failed = connection.begin(text, params, true)) return Table{{}, {}, failed};
        step_through(connection);
        Result<std::unique_ptr<ResultSet>> rows = connection.take_rows();
        if (!rows) return Table{{}, {}, rows.error()};
        return read_stepwise(*rows.value());
    }

    // The outcome of a command begun and stepped through; beginning never fails.
    MaybeError stepped_command(Connection& connection, const std::string& text, const Params* params = nullptr) {
        if (MaybeError failed = connection.begin(text, params, false)) {
            ADD_FAILURE() << "begin: " << failed->message;
            return failed;
        }
        step_through(connection);
        return connection.take_outcome();
    }

    ServerLock lock_;
    std::optional<ServerSettings> settings_;
    std::unique_ptr<Connection> connection_;
};

Value text(const char* s) { return Value(std::string(s)); }

// The server cannot answer before the statement's sleep ends, so a step that
// returned at once and asks to wait for reading did not block.
TEST_F(MysqlSteps, AStepReturnsAtOnceWhileTheServerWorks) {
    ASSERT_FALSE(connection_->begin("SELECT SLEEP(0.3), 7 AS n", nullptr, true));
    const SocketWait first = connection_->step();
    EXPECT_EQ(first.what, SocketWait::For::reading);
    EXPECT_GE(first.socket, 0);
    step_through(*connection_);
    Result<std::unique_ptr<ResultSet>> rows = connection_->take_rows();
    ASSERT_TRUE(rows) << rows.error().message;
    Table table = read_stepwise(*rows.value());
    ASSERT_EQ(table.rows.size(), 1u);
    EXPECT_EQ(table.rows[0][1], text("7"));
    EXPECT_FALSE(table.error);
}

// More rows than the socket holds: reading on with ready() between rows gets
// every one of them, in order.
TEST_F(MysqlSteps, ManyRowsAreReadThroughWithWaitsBetweenThem) {
    Table table = stepped_query(*connection_, "SELECT seq, REPEAT('r', 100) FROM seq_1_to_100000");
    ASSERT_FALSE(table.error) << table.error->message;
    ASSERT_EQ(table.rows.size(), 100000u);
    bool in_order = true;
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        in_order = in_order && table.rows[i][0] == Value(std::to_string(i + 1));
    }
    EXPECT_TRUE(in_order);
}

struct OutcomeCase {
    const char* name;
    std::string text;
    std::vector<std::string> rows;  // first column of each row; for a query
    const char* error;              // the failure's beginning, empty for none
};
void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

const OutcomeCase outcome_cases[] = {
    {"Rows", "SELECT seq FROM seq_1_to_3", {"1", "2", "3"}, ""},
    {"NoRows", "SELECT 1 FROM DUAL WHERE false", {}, ""},
    {"FailsBeforeRows", "SELECT * FROM no_such_table", {}, "Error 1146: "},
    {"EarlierStatementFails", "SELECT * FROM no_such_table; SELECT 5", {}, "Error 1146: "},
    {"LaterStatementFails", "SELECT 5; SELECT * FROM no_such_table", {"5"}, "Error 1146: "},
    {"CommandsOnly", "CREATE TEMPORARY TABLE steps_t(a int); DROP TEMPORARY TABLE steps_t", {}, ""},
    {"CommandThenRows", "SET @steps = 9; SELECT @steps", {"9"}, ""},
    {"RowsThenRows", "SELECT 1; SELECT seq FROM seq_1_to_50000", {"1"}, ""},
    // Longer than the socket's buffers: sending takes several steps.
    {"LongText", "SELECT 1 AS n /*" + std::string(4 << 20, 'x') + "*/", {"1"}, ""},
};

class MysqlStepOutcomes : public MysqlSteps, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(MysqlStepOutcomes, QueriesEndAsTheBlockingCallsDo) {
    const OutcomeCase& c = GetParam();
    const Table stepped = stepped_query(*connection_, c.text);
    EXPECT_EQ(first_column_text(stepped), c.rows);
    expect_failure_begins(stepped.error, c.error);

    // The same text through the blocking call.
    Result<std::unique_ptr<ResultSet>> blocking = connection_->query(c.text);
    const Table read = blocking ? read_all(*blocking.value()) : Table{{}, {}, blocking.error()};
    EXPECT_EQ(first_column_text(read), first_column_text(stepped));
    EXPECT_EQ(read.error.has_value(), stepped.error.has_value());
    // The connection is idle again and takes the next statement.
    blocking = Result<std::unique_ptr<ResultSet>>(Error{""});
    EXPECT_FALSE(connection_->execute("SELECT 1"));
}

TEST_P(MysqlStepOutcomes, CommandsEndAsTheBlockingCallsDo) {
    const OutcomeCase& c = GetParam();
    expect_failure_begins(stepped_command(*connection_, c.text), c.error);
    EXPECT_FALSE(connection_->execute("SELECT 1"));
}

INSTANTIATE_TEST_SUITE_P(Texts, MysqlStepOutcomes, ::testing::ValuesIn(outcome_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A prepared statement waits for the server twice (prepare, execute); neither
// step blocks.
TEST_F(MysqlSteps, ABoundStatementsStepsReturnAtOnceWhileTheServerWorks) {
    const Params params{0.3, std::int64_t{7}};
    ASSERT_FALSE(connection_->begin("SELECT SLEEP(?), ? AS n", &params, true));
    int waits = 0;
    while (SocketWait wait = connection_->step()) {
        EXPECT_EQ(wait.what, SocketWait::For::reading);
        ++waits;
        block_on(wait);
    }
    EXPECT_GE(waits, 2);
    Result<std::unique_ptr<ResultSet>> rows = connection_->take_rows();
    ASSERT_TRUE(rows) << rows.error().message;
    Table table = read_stepwise(*rows.value());
    ASSERT_EQ(table.rows.size(), 1u);
    EXPECT_EQ(table.rows[0][1], text("7"));
    EXPECT_FALSE(table.error);
}

TEST_F(MysqlSteps, ManyBoundRowsAreReadThroughWithWaitsBetweenThem) {
    const Params from{std::int64_t{1}};
    Table table = stepped_query(*connection_, "SELECT seq, REPEAT('r', 100) FROM seq_1_to_100000 WHERE seq >= ?", &from);
    ASSERT_FALSE(table.error) << table.error->message;
    ASSERT_EQ(table.rows.size(), 100000u);
    EXPECT_EQ(table.rows.back()[0], text("100000"));
}

struct BoundCase {
    const char* name;
    std::string text;
    Params params;
    std::vector<std::string> rows;  // first column of each row; for a query
    const char* error;              // the failure's beginning, empty for none
};
void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }

const BoundCase bound_cases[] = {
    {"Rows", "SELECT seq FROM seq_1_to_5 WHERE seq > ?", {std::int64_t{2}}, {"3", "4", "5"}, ""},
    {"NoRows", "SELECT seq FROM seq_1_to_5 WHERE seq > ?", {std::int64_t{9}}, {}, ""},
    {"Values", "SELECT CONCAT(?, '|', ?, '|', ? IS NULL, '|', ?)", {std::string("a"), 1.5, Null{}, true},
     {"a|1.5|1|1"}, ""},
    {"PrepareFails", "SELECT * FROM no_such_table WHERE a = ?", {std::int64_t{1}}, {}, "Error 1146: "},
    {"TooFewValues", "SELECT ?, ?", {std::int64_t{1}}, {}, "Error 2034: "},
    {"TooManyValues", "SELECT ?", {std::int64_t{1}, std::int64_t{2}}, {}, "Error 2034: "},
    {"FailsAsItRuns", "SELECT (SELECT seq FROM seq_1_to_3 WHERE seq > ?)", {std::int64_t{1}}, {}, "Error 1242: "},
    {"Command", "DO ?", {std::int64_t{1}}, {}, ""},
};

class MysqlBoundStepOutcomes : public MysqlSteps, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(MysqlBoundStepOutcomes, AsAQuery) {
    const BoundCase& c = GetParam();
    const Table stepped = stepped_query(*connection_, c.text, &c.params);
    EXPECT_EQ(first_column_text(stepped), c.rows);
    expect_failure_begins(stepped.error, c.error);
    // The connection is idle again and takes the next statement.
    EXPECT_FALSE(connection_->execute("SELECT 1"));
}

TEST_P(MysqlBoundStepOutcomes, AsACommand) {
    const BoundCase& c = GetParam();
    expect_failure_begins(stepped_command(*connection_, c.text, &c.params), c.error);
    EXPECT_FALSE(connection_->execute("SELECT 1"));
}

INSTANTIATE_TEST_SUITE_P(Statements, MysqlBoundStepOutcomes, ::testing::ValuesIn(bound_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A command with parameters writes once, and its rows, if any, are dropped.
TEST_F(MysqlSteps, ABoundCommandWritesOnce) {
    ASSERT_FALSE(connection_->execute("CREATE TEMPORARY TABLE bound_steps (a int, b text)"));
    const Params values{std::int64_t{4}, std::string("four")};
    ASSERT_FALSE(stepped_command(*connection_, "INSERT INTO bound_steps VALUES (?, ?)", &values));
    const Params none{std::int64_t{0}};
    ASSERT_FALSE(stepped_command(*connection_, "SELECT a FROM bound_steps WHERE a > ?", &none));
    const Table table = query_all(*connection_, "SELECT a, b FROM bound_steps");
    ASSERT_EQ(table.rows.size(), 1u);
    EXPECT_EQ(table.rows[0][1], text("four"));
}

// Given back, the connection sends its reset at once; taken again without
// waiting, the next statement's steps read the reset's answer first (and start a
// read-only session again) before sending.
TEST_F(MysqlSteps, TheNextStatementFinishesTheReset) {
    for (const bool read_only : {false, true}) {
        SCOPED_TRACE(read_only ? "read-only session" : "read-write session");
        std::unique_ptr<Connection> connection = connect(read_only);
        ASSERT_TRUE(connection);
        ASSERT_FALSE(connection->execute("SET @left_behind = 1"));
        ASSERT_TRUE(connection->reset());
        ASSERT_TRUE(connection->usable_without_waiting());
        Table table = stepped_query(*connection, "SELECT @left_behind IS NULL, @@session.tx_read_only");
        ASSERT_FALSE(table.error) << table.error->message;
        ASSERT_EQ(table.rows.size(), 1u);
        EXPECT_EQ(table.rows[0][0], text("1"));
        EXPECT_EQ(table.rows[0][1], text(read_only ? "1" : "0"));

        // The same when the next statement has parameters.
        ASSERT_FALSE(connection->execute("SET @left_behind = 1"));
        ASSERT_TRUE(connection->reset());
        ASSERT_TRUE(connection->usable_without_waiting());
        const Params params{std::int64_t{5}};
        table = stepped_query(*connection, "SELECT @left_behind IS NULL, @@session.tx_read_only, ?", &params);
        ASSERT_FALSE(table.error) << table.error->message;
        ASSERT_EQ(table.rows.size(), 1u);
        EXPECT_EQ(table.rows[0][0], text("1"));
        EXPECT_EQ(table.rows[0][1], text(read_only ? "1" : "0"));
        EXPECT_EQ(table.rows[0][2], text("5"));
    }
}

// After a statement that may have left the default database, the reset selects
// it again before resetting the session, and neither waits for the server: with
// the server stopped, reset() still returns, and the next statement's steps
// finish both once it runs again.
TEST_F(MysqlSteps, TheResetSelectsTheDatabaseAgainWithoutWaiting) {
    const std::string pid_file = env_value("VELQ_TEST_MYSQL_PID_FILE");
    if (pid_file.empty()) GTEST_SKIP() << "VELQ_TEST_MYSQL_PID_FILE is not set";
    // The other tests wait while the server is stopped. Taking the lock lets a
    // test that restarts the server in first, so the server's process and our
    // connection are looked at only once it is held.
    lock_.make_exclusive();
    pid_t server = 0;
    std::ifstream(pid_file) >> server;
    ASSERT_GT(server, 0) << pid_file;
    if (!connection_->usable()) connection_ = connect();
    ASSERT_TRUE(connection_);
    ASSERT_FALSE(connection_->execute("USE information_schema"));

    std::future<bool> reset;  // declared first: it may wait for the server until it runs again
    {
        struct Stopped {
            pid_t pid;
            ~Stopped() { ::kill(pid, SIGCONT); }
        } stopped{server};
        ASSERT_EQ(::kill(server, SIGSTOP), 0);
        reset = std::async(std::launch::async, [&] { return connection_->reset(); });
        ASSERT_EQ(reset.wait_for(std::chrono::seconds(20)), std::future_status::ready)
            << "the reset waited for the server";
        EXPECT_TRUE(reset.get());
    }
    ASSERT_TRUE(connection_->usable_without_waiting());
    const Table table = stepped_query(*connection_, "SELECT DATABASE()");
    ASSERT_FALSE(table.error) << table.error->message;
    ASSERT_EQ(table.rows.size(), 1u);
    EXPECT_EQ(table.rows[0][0], Value(settings_->database));
}

// A time limit begun the same way holds for the statement after it.
TEST_F(MysqlSteps, ATimeLimitStopsTheNextStatement) {
    ASSERT_FALSE(connection_->begin_time_limit(std::chrono::milliseconds(100)));
    step_through(*connection_);
    ASSERT_FALSE(connection_->take_outcome());
    const Table table = stepped_query(*connection_, "SELECT SLEEP(5) AS s");
    // MariaDB ends SLEEP() early with 1 instead of failing it.
    const bool stopped = table.error || (table.rows.size() == 1 && table.rows[0][0] == text("1"));
    EXPECT_TRUE(stopped);
}

// The connection is killed from another session while its rows are read: the
// read ends in an error, and the connection is not reused.
class MysqlStepsLost : public MysqlSteps, public ::testing::WithParamInterface<bool> {};

TEST_P(MysqlStepsLost, AConnectionLostInTheMiddleOfARead) {
    const bool bound = GetParam();
    const Value id = query_value(*connection_, "SELECT CONNECTION_ID()");
    ASSERT_TRUE(std::holds_alternative<std::string>(id));
    const Params from{std::int64_t{1}};
    ASSERT_FALSE(connection_->begin(
        bound ? "SELECT seq, REPEAT('r', 200) FROM seq_1_to_2000000 WHERE seq >= ?"
              : "SELECT seq, REPEAT('r', 200) FROM seq_1_to_2000000",
        bound ? &from : nullptr, true));
    step_through(*connection_);
    Result<std::unique_ptr<ResultSet>> rows = connection_->take_rows();
    ASSERT_TRUE(rows) << rows.error().message;
    while (SocketWait wait = rows.value()->ready()) block_on(wait);
    ASSERT_TRUE(rows.value()->next());

    std::unique_ptr<Connection> other = connect();
    ASSERT_TRUE(other);
    ASSERT_FALSE(other->execute("KILL CONNECTION " + std::get<std::string>(id)));
    const Table rest = read_stepwise(*rows.value());
    EXPECT_LT(rest.rows.size(), 1999999u);
    ASSERT_TRUE(rest.error);
    rows.value().reset();
    EXPECT_FALSE(connection_->reset() && connection_->usable());
}

INSTANTIATE_TEST_SUITE_P(Statements, MysqlStepsLost, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Bound" : "Text"); });

// A new connection made in steps: the first step waits for the server instead
// of blocking, and the session starts as after the blocking connect.
TEST_F(MysqlSteps, AConnectionIsMadeInSteps) {
    if (!mysql::is_address_literal(settings_->host)) GTEST_SKIP() << "the server is named, not addressed";
    for (const bool read_only : {false, true}) {
        SCOPED_TRACE(read_only ? "read-only session" : "read-write session");
        std::unique_ptr<Driver> driver = mysql::make_driver(options(), read_only);
        ASSERT_TRUE(driver->connects_in_steps());
        std::unique_ptr<ConnectSteps> steps = driver->start_connect();
        ASSERT_TRUE(steps);
        SocketWait wait = steps->step();
        EXPECT_TRUE(wait);
        for (; wait; wait = steps->step()) block_on(wait);
        Result<std::unique_ptr<Connection>> made = steps->take();
        ASSERT_TRUE(made) << made.error().message;
        EXPECT_EQ(query_value(*made.value(), "SELECT @@session.tx_read_only"), text(read_only ? "1" : "0"));
    }
}

// A connect in steps fails as the blocking connect does, with the same words.
TEST_F(MysqlSteps, AFailedConnectInStepsSaysWhatTheBlockingOneSays) {
    struct Case {
        const char* name;
        mysql::Options options;
        const char* starts;
    };
    mysql::Options wrong_password = options();
    wrong_password.password += "-not";
    mysql::Options no_port = options();
    no_port.port = "x";
    mysql::Options nobody_listens = options();
    nobody_listens.port = "1";
    const Case cases[] = {
        {"wrong password", wrong_password, "Error 1045: "},
        {"invalid port", no_port, "mysql: invalid port \"x\""},
        {"nobody listens", nobody_listens, "Error 2002: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Driver> driver = mysql::make_driver(c.options);
        Result<std::unique_ptr<Connection>> blocking = driver->connect();
        ASSERT_FALSE(blocking);
        std::unique_ptr<ConnectSteps> steps = driver->start_connect();
        while (SocketWait wait = steps->step()) block_on(wait);
        Result<std::unique_ptr<Connection>> stepped = steps->take();
        ASSERT_FALSE(stepped);
        EXPECT_EQ(stepped.error().message, blocking.error().message);
        EXPECT_EQ(stepped.error().message.rfind(c.starts, 0), 0u) << stepped.error().message;
    }
}

// Only an address is connected to in steps: a name would be looked up by a call
// that blocks.
TEST(MysqlConnectInSteps, OnlyForAnAddress) {
    const std::pair<const char*, bool> hosts[] = {
        {"127.0.0.1", true}, {"::1", true},        {"10.1.2.3", true},         {"localhost", false},
        {"", false},         {"db.example", false}, {"127.0.0.1 ", false},     {"[::1]", false},
    };
    for (const auto& [host, literal] : hosts) {
        EXPECT_EQ(mysql::is_address_literal(host), literal) << host;
        EXPECT_EQ(mysql::make_driver(mysql::Options{host, "3306", "", "u", ""})->connects_in_steps(), literal) << host;
    }
}

}  // namespace
}  // namespace velq::sql::testing
