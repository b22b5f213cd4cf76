// A connection given back to the pool is reset before its next use: whatever a
// statement changed in its session is gone for the next user, on PostgreSQL and
// MariaDB (scripts/testdb.sh).

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/sql/mysql/default_database.hpp"
#include "platform/sql/mysql/mysql_driver.hpp"
#include "platform/sql/postgresql/postgresql_driver.hpp"
#include "sql/servers/server_support.hpp"

namespace velq::sql::testing {
namespace {

// Checks that a reset wipes what a statement left in its session. Each case opens its own
// connection, records what a probe query shows, applies a change, makes sure that the probe now
// differs, then resets and expects the first answer again. The cases are plain data: the server
// field picks the settings and the driver, and a new kind of session state takes one more row. A
// second suite needs no connection and checks which MariaDB texts count as able to move the
// default database.
enum class Server { postgresql, mariadb };

// Whatever is not PostgreSQL counts as MariaDB, here and in driver_for; a third server would need
// its own branch in both.
const char* prefix_of(Server server) {
    return server == Server::postgresql ? test::postgresql_prefix : test::mariadb_prefix;
}

std::unique_ptr<Driver> driver_for(Server server, const ServerSettings& s) {
    if (server == Server::postgresql) {
        postgresql::Options o;
        o.host = s.host;
        o.port = s.port;
        o.database = s.database;
        o.username = s.user;
        o.password = s.password;
        return postgresql::make_driver(std::move(o));
    }
    // Filled by position, so the order must follow the members of the options. Two swapped fields
    // of the same type would still compile.
    return mysql::make_driver({s.host, s.port, s.database, s.user, s.password});
}

// What a probe shows: its single value, or its error.
std::string probe(Connection& connection, std::string_view statement) {
    // Every outcome becomes text, errors included, so that a failing probe can be compared like
    // any other. Some cases need this: on a fresh session SELECT lastval() and EXECUTE velq_p are
    // errors, and that error is what must come back after the reset.
    auto result = connection.query(statement);
    if (!result) return "error: " + result.error().message;
    Table table = read_all(*result.value());
    // A failure can also surface while the rows are read, after query has succeeded.
    if (table.error) return "error: " + table.error->message;
    if (table.rows.size() != 1 || table.rows[0].size() != 1) return "not a single value";
    return ::testing::PrintToString(table.rows[0][0]);
}

struct ResetCase {
    // Used as the test name, so it must be unique and free of blanks and punctuation.
    const char* name;
    Server server;
    std::string change;  // left on the session by one user
    std::string probe;   // what the next user would see
};
// Makes GoogleTest show the short name instead of the contents of the struct.
void PrintTo(const ResetCase& c, std::ostream* os) { *os << c.name; }

class SessionReset : public ::testing::TestWithParam<ResetCase> {
protected:
    void SetUp() override {
        const char* prefix = prefix_of(GetParam().server);
        settings_ = ServerSettings::from_env(prefix);
        VELQ_REQUIRE_SERVER(settings_, prefix);
        auto connected = driver_for(GetParam().server, *settings_)->connect();
        ASSERT_TRUE(connected) << connected.error().message;
        connection_ = std::move(connected.value());
    }

    // Shared with every test of the test servers; a restart test holds it alone.
    ServerLock lock_;
    // Both this and the connection come after the lock, so they are destroyed before it is
    // released.
    std::optional<ServerSettings> settings_;
    std::unique_ptr<Connection> connection_;
};

TEST_P(SessionReset, LeavesTheNextUserWhatAFreshConnectionShows) {
    const ResetCase& c = GetParam();
    // Taken on the same connection before the change. Expected values therefore need not be
    // written into the cases, and the server's configuration may vary.
    const std::string fresh = probe(*connection_, c.probe);
    (void)connection_->execute(c.change);  // some changes end in an error on purpose
    // Guards against an empty proof: if the change had no effect, the final comparison would pass
    // even when reset did nothing.
    ASSERT_NE(probe(*connection_, c.probe), fresh) << "the change did not take hold";

    // A false result means that the session could not be restored, so there would be nothing to
    // compare.
    ASSERT_TRUE(connection_->reset());
    ASSERT_TRUE(connection_->usable());
    EXPECT_EQ(probe(*connection_, c.probe), fresh);
    // Reset again and again, as the pool does after every statement.
    ASSERT_TRUE(connection_->reset());
    // The second round catches a reset that works once but loses something it needs the next time,
    // such as the start-up options or the default database.
    ASSERT_TRUE(connection_->usable());
    EXPECT_EQ(probe(*connection_, c.probe), fresh);
}

// Each probe must answer differently after its change. In PgOpenTransaction now() stays at the
// start of the transaction while statement_timestamp() moves on, so the answer goes from true to
// false and back. The set_config and := cases change the session from within a SELECT, so a
// statement's first word does not tell whether a reset is needed. With session_track_schema off
// the server no longer reports a changed database, and EXECUTE IMMEDIATE hides the USE inside a
// string; the default database must come back in both cases.
const ResetCase reset_cases[] = {
    // PostgreSQL
    {"PgOpenTransaction", Server::postgresql, "BEGIN", "SELECT now() = statement_timestamp()"},
    {"PgFailedTransaction", Server::postgresql, "BEGIN; SELECT 1/0", "SELECT 1"},
    {"PgSearchPath", Server::postgresql, "SET search_path TO velq_elsewhere", "SELECT current_setting('search_path')"},
    {"PgSetConfigInASelect", Server::postgresql, "SELECT set_config('search_path', 'velq_elsewhere', false)",
     "SELECT current_setting('search_path')"},
    {"PgReadOnly", Server::postgresql, "SET default_transaction_read_only = on",
     "SELECT current_setting('default_transaction_read_only')"},
    // Start-up options of the connection come back, not the server's defaults.
    {"PgTimeZone", Server::postgresql, "SET TimeZone = 'UTC'", "SELECT current_setting('TimeZone')"},
    {"PgDateStyle", Server::postgresql, "SET DateStyle = 'German'", "SELECT current_setting('DateStyle')"},
    {"PgTempTable", Server::postgresql, "CREATE TEMP TABLE velq_scratch (x int)",
     "SELECT to_regclass('pg_temp.velq_scratch') IS NULL"},
    {"PgPreparedStatement", Server::postgresql, "PREPARE velq_p AS SELECT 1",
     "SELECT count(*) FROM pg_prepared_statements"},
    {"PgHeldCursor", Server::postgresql, "DECLARE velq_c CURSOR WITH HOLD FOR SELECT 1",
     "SELECT count(*) FROM pg_cursors"},
    {"PgAdvisoryLock", Server::postgresql, "SELECT pg_advisory_lock(4242)",
     "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND pid = pg_backend_pid()"},
    {"PgListen", Server::postgresql, "LISTEN velq_channel", "SELECT count(*) FROM pg_listening_channels()"},
    {"PgLastval", Server::postgresql, "CREATE TEMP SEQUENCE velq_s; SELECT nextval('velq_s')", "SELECT lastval()"},
    // MariaDB
    {"MyOpenTransaction", Server::mariadb, "START TRANSACTION", "SELECT @@in_transaction"},
    {"MyUserVariable", Server::mariadb, "SET @velq_x = 1", "SELECT @velq_x"},
    {"MyUserVariableInASelect", Server::mariadb, "SELECT @velq_x := 5", "SELECT @velq_x"},
    {"MySqlMode", Server::mariadb, "SET SESSION sql_mode = 'ANSI_QUOTES'", "SELECT @@sql_mode"},
    {"MyReadOnly", Server::mariadb, "SET SESSION TRANSACTION READ ONLY", "SELECT @@tx_read_only"},
    {"MyTimeZone", Server::mariadb, "SET time_zone = '+05:00'", "SELECT @@time_zone"},
    // The character set agreed at connect time comes back, not the server's default.
    {"MyCharacterSet", Server::mariadb, "SET NAMES latin1", "SELECT @@character_set_client"},
    {"MyTempTable", Server::mariadb, "CREATE TEMPORARY TABLE velq_scratch (x INT)",
     "SELECT COUNT(*) FROM velq_scratch"},
    {"MyPreparedStatement", Server::mariadb, "PREPARE velq_p FROM 'SELECT 1'", "EXECUTE velq_p"},
    {"MyNamedLock", Server::mariadb, "SELECT GET_LOCK('velq_reset_lock', 0)",
     "SELECT IS_USED_LOCK('velq_reset_lock') IS NULL"},
    {"MyLastInsertId", Server::mariadb, "SELECT LAST_INSERT_ID(42)", "SELECT LAST_INSERT_ID()"},
    // The reset keeps the default database; it is chosen again.
    {"MyDefaultDatabase", Server::mariadb, "USE information_schema", "SELECT DATABASE()"},
    {"MyDefaultDatabaseUnreported", Server::mariadb, "SET session_track_schema = OFF; USE information_schema",
     "SELECT DATABASE()"},
    {"MyDefaultDatabaseByDynamicSql", Server::mariadb, "EXECUTE IMMEDIATE 'USE information_schema'",
     "SELECT DATABASE()"},
};

INSTANTIATE_TEST_SUITE_P(Changes, SessionReset, ::testing::ValuesIn(reset_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- which MariaDB texts may move the default database ----------------------

struct WordCase {
    // Also what PrintTo shows on a failure, since the generated test names carry only an index.
    const char* text;
    bool may_change;
};
void PrintTo(const WordCase& c, std::ostream* os) { *os << c.text; }

class MariadbDatabaseWords : public ::testing::TestWithParam<WordCase> {};

// The answer is a "may", leaning towards yes: EXECUTE, PREPARE and CALL count because the text
// alone does not show what they will run. Only a plain no has to be certain.
TEST_P(MariadbDatabaseWords, AreWholeWordsInAnyLetterCase) {
    EXPECT_EQ(mysql::may_change_default_database(GetParam().text), GetParam().may_change);
}

// The false cases hold the words inside longer ones: users, reuse, use_count, house, recall. A
// backquote ends a word, so UsE`x` counts. So does USE straight after the digits of a versioned
// comment, since the server executes the contents of such a comment. The tests are named by index
// because the texts contain characters that test names may not have.
INSTANTIATE_TEST_SUITE_P(
    Texts, MariadbDatabaseWords,
    ::testing::Values(WordCase{"USE other", true}, WordCase{"use other", true}, WordCase{"SELECT 1;\nUsE`x`", true},
                      WordCase{"/*!50000USE other*/", true}, WordCase{"EXECUTE IMMEDIATE 'x'", true},
                      WordCase{"PREPARE s FROM @q; EXECUTE s", true}, WordCase{"CALL p()", true},
                      WordCase{"DROP DATABASE d", true}, WordCase{"drop schema d", true},
                      WordCase{"SELECT * FROM users", false}, WordCase{"SELECT reuse, use_count, `house`", false},
                      WordCase{"INSERT INTO recall VALUES ('callback')", false}, WordCase{"SELECT 1", false},
                      WordCase{"SELECT 'é'", false}, WordCase{"USER", false}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
}  // namespace velq::sql::testing
