// Start-up: settings checks, their messages and exit statuses, and the log lines.

#include <gtest/gtest.h>

#include <regex>

#include "support/http_client.hpp"
#include "support/velq_process.hpp"
#include "support/velq_server.hpp"

namespace velq::test {
namespace {

// One row of the start-up table. StartupFailure starts velq with the row's environment, waits for
// it to exit, then compares the exit status and searches the log for the two texts. Both are
// matched as plain substrings, so a row can give a whole line with its newline or just a piece
// such as "listen tcp".
struct StartupCase {
    const char* name;
    Environment environment;
    int status;
    const char* expected;     // must appear in standard error
    const char* unexpected;   // must not appear ("" for none)
};

// Builds a full set of settings for one case from fixed defaults, minus the names in remove, plus
// or replaced by overrides. For example, complete({{"DB_DRIVER", "SQLite"}}, {"DB_HOST"}) keeps
// the other defaults, changes the driver and leaves DB_HOST unset. Tests that need velq to listen
// must override SERVER_PORT with a free port.
Environment complete(Environment overrides, std::vector<std::string> remove = {}) {
    Environment environment = {
        {"SERVER_HOST", "127.0.0.1"}, {"SERVER_PORT", "1"},       {"API_KEYS", "k"},
        {"DB_DRIVER", "sqlite"},       {"DB_HOST", "127.0.0.1"},   {"DB_PORT", "5432"},
        {"DB_DATABASE", "velq.db"},    {"DB_USERNAME", "user"},    {"DB_PASSWORD", "secret"},
    };
    // Removal comes before the overrides, so a name given in both ends up set to its override.
    for (auto& name : remove) environment.erase(name);
    for (auto& [name, value] : overrides) environment[name] = value;
    return environment;
}

// Shared by the three SHUTDOWN_DELAY rows: a value with a unit ("2s"), one below the range (-1)
// and one just past its end (60001). The closing newline makes the match cover the message to the
// end of its line.
constexpr const char* bad_shutdown_delay =
    "panic: Environment variable SHUTDOWN_DELAY must be a whole number of milliseconds from 0 to 60000\n";

class StartupFailure : public ::testing::TestWithParam<StartupCase> {};

// Runs once for each row, with a fresh directory and process, so no row sees files left by
// another. A row must describe settings that make velq stop by itself; one that lets it serve
// fails at the wait.
TEST_P(StartupFailure, StopsWithItsMessage) {
    const StartupCase& c = GetParam();
    TempDir dir;
    VelqProcess velq;
    velq.start(c.environment, dir.path());
    auto status = velq.wait_exit();
    // Has to stop the test here: the next line dereferences status, which is empty when velq did
    // not exit in time.
    ASSERT_TRUE(status.has_value()) << "velq kept running";
    EXPECT_EQ(*status, c.status);
    std::string log = velq.log();
    EXPECT_NE(log.find(c.expected), std::string::npos) << log;
    // An empty text is found at position 0 of any log, so without this test the rows that give ""
    // would always fail.
    if (*c.unexpected) {
        EXPECT_EQ(log.find(c.unexpected), std::string::npos) << log;
    }
    // Start-up never opens the database file.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "velq.db"));
}

// Rows with status 2 expect a "panic:" message from the settings checks or from opening the
// database; rows with status 1 get past these and stop at listening or at starting workers. Driver
// names are matched by case: "sqlite" without server settings is asked only for DB_DATABASE, while
// "SQLite" is asked for DB_HOST and, once that is there, still refused. The row name becomes part
// of the test name, so it must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Checks, StartupFailure,
    ::testing::Values(
        StartupCase{"SqliteWithoutDatabase", complete({}, {"DB_DATABASE", "DB_HOST", "DB_PORT", "DB_USERNAME", "DB_PASSWORD"}), 2,
                    "\npanic: Environment variable DB_DATABASE is required\n", ""},
        StartupCase{"CapitalisedSqliteNeedsHost", complete({{"DB_DRIVER", "SQLite"}}, {"DB_HOST"}), 2,
                    "panic: Environment variable DB_HOST is required\n", ""},
        StartupCase{"CapitalisedSqliteRefusedByOpenDb", complete({{"DB_DRIVER", "SQLite"}}), 2,
                    "panic: database for driver SQLite could not be intialized\n", ""},
        StartupCase{"OtherProductRefusedAfterAllChecks", complete({{"DB_DRIVER", "oracle"}}), 2,
                    "panic: database for driver oracle could not be intialized\n", ""},
        StartupCase{"OnlyTheFirstFailureShows", complete({}, {"SERVER_HOST", "DB_DRIVER"}), 2,
                    "panic: Environment variable SERVER_HOST is required\n", "DB_DRIVER"},
        StartupCase{"PortRequired", complete({}, {"SERVER_PORT"}), 2, "panic: Environment variable SERVER_PORT is required\n", ""},
        StartupCase{"DriverRequired", complete({}, {"DB_DRIVER"}), 2, "panic: Environment variable DB_DRIVER is required\n", ""},
        StartupCase{"PostgresNeedsPort", complete({{"DB_DRIVER", "postgres"}}, {"DB_PORT"}), 2,
                    "panic: Environment variable DB_PORT is required\n", ""},
        StartupCase{"MysqlNeedsUsername", complete({{"DB_DRIVER", "mysql"}}, {"DB_USERNAME"}), 2,
                    "panic: Environment variable DB_USERNAME is required\n", ""},
        StartupCase{"EmptyPasswordRefused", complete({{"DB_DRIVER", "postgres"}, {"DB_PASSWORD", ""}}), 2,
                    "panic: Environment variable DB_PASSWORD is required\n", ""},
        StartupCase{"NoApiKeys", complete({}, {"API_KEYS"}), 2, "panic: No API KEYS\n", ""},
        StartupCase{"EmptyApiKeys", complete({{"API_KEYS", ""}}), 2, "panic: No API KEYS\n", ""},
        StartupCase{"BadPoolSize", complete({{"DB_POOL_SIZE", "many"}}), 2, "panic: Environment variable DB_POOL_SIZE", ""},
        StartupCase{"ShutdownDelayInSeconds", complete({{"SHUTDOWN_DELAY", "2s"}}), 2, bad_shutdown_delay, ""},
        StartupCase{"NegativeShutdownDelay", complete({{"SHUTDOWN_DELAY", "-1"}}), 2, bad_shutdown_delay, ""},
        StartupCase{"ShutdownDelayOverAMinute", complete({{"SHUTDOWN_DELAY", "60001"}}), 2, bad_shutdown_delay, ""},
        StartupCase{"PortWithBlankFailsWhenListening", complete({{"SERVER_PORT", " 8080"}}), 1,
                    "4. Starting server on 127.0.0.1: 8080 ...\n", "panic"},
        StartupCase{"PortWithLetters", complete({{"SERVER_PORT", "80x"}}), 1, "listen tcp", "panic"},
        StartupCase{"PragmaOfTheWrongShape", complete({{"DB_DATABASE", "velq.db?_pragma=foreign_keys(1)&_pragma=journal_mode("}}), 2,
                    "1. Initializing environment variables...\npanic: DB_DATABASE: invalid database option "
                    "\"_pragma=journal_mode(\": _pragma takes NAME(VALUE), NAME of letters, digits and _ not starting "
                    "with a digit, VALUE not empty and without \";\"\n",
                    "Starting server"},
        StartupCase{"PragmaWithASecondStatement", complete({{"DB_DATABASE", "velq.db?_pragma=foreign_keys(1%3BVACUUM)"}}), 2,
                    "panic: DB_DATABASE: invalid database option \"_pragma=foreign_keys(1%3BVACUUM)\"", ""},
        StartupCase{"MalformedEscapeInDatabaseOptions", complete({{"DB_DATABASE", "velq.db?_pragma=foreign_keys%2(1)"}}), 2,
                    "panic: DB_DATABASE: invalid escape in database option \"_pragma=foreign_keys%2(1)\"\n", ""},
        StartupCase{"KeyBothReadWriteAndReadOnly", complete({{"API_KEYS", "a,k"}, {"API_KEYS_READ_ONLY", "r,k"}}), 2,
                    "panic: An API key is listed in both API_KEYS and API_KEYS_READ_ONLY\n", ""},
        StartupCase{"ReadOnlyKeysOnServerNeedTheirUser",
                    complete({{"DB_DRIVER", "postgres"}, {"API_KEYS_READ_ONLY", "r"}}), 2,
                    "panic: Environment variable DB_READ_ONLY_USERNAME is required with API_KEYS_READ_ONLY\n", ""},
        StartupCase{"ReadOnlyKeysOnServerNeedTheirPassword",
                    complete({{"DB_DRIVER", "mysql"}, {"API_KEYS_READ_ONLY", "r"}, {"DB_READ_ONLY_USERNAME", "u"}}), 2,
                    "panic: Environment variable DB_READ_ONLY_PASSWORD is required with API_KEYS_READ_ONLY\n", ""},
        // Passes every check and stops only at listening on a port that cannot be.
        StartupCase{"OnlyReadOnlyKeysAreKeys", complete({{"API_KEYS_READ_ONLY", "r"}, {"SERVER_PORT", "80x"}}, {"API_KEYS"}),
                    1, "listen tcp", "No API KEYS"},
        // Beyond the kernel's own ceiling (pid_max, threads-max): refused before any thread starts.
        // A server's pool gets a worker per connection (SQLite's no more than the processors need).
        StartupCase{"PoolBeyondWhatTheSystemHolds", complete({{"DB_DRIVER", "postgres"}, {"DB_POOL_SIZE", "999999"}}), 1,
                    " cannot start 999999 worker threads (DB_POOL_SIZE): the system allows at most ", "panic"}),
    [](const auto& info) { return info.param.name; });

// Sets its environment by hand instead of through complete(), because the point is that DB_HOST,
// DB_PORT, DB_USERNAME and DB_PASSWORD are absent. An API_KEYS of just "," is also enough to
// start, unlike the empty value in the table above.
TEST(Startup, LogsItsLinesAndServesOnSqliteWithoutServerSettings) {
    TempDir dir;
    VelqProcess velq;
    int port = free_port();
    velq.start({{"SERVER_HOST", "127.0.0.1"}, {"SERVER_PORT", std::to_string(port)}, {"API_KEYS", ","},
                {"DB_DRIVER", "sqlite"}, {"DB_DATABASE", "velq.db"}},
               dir.path());
    // The log is read only after the port accepts connections; read sooner, it could still lack
    // some of the three lines.
    ASSERT_TRUE(velq.wait_listening(port)) << velq.log();
    std::string log = velq.log();
    // The three lines must follow each other directly, each with its own timestamp, and the second
    // must name the port chosen for this run. The pattern has no end anchor, so later log lines do
    // no harm.
    std::regex line("^\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} 1\\. Initializing environment variables\\.\\.\\.\n"
                    "\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} 4\\. Starting server on 127\\.0\\.0\\.1:" +
                    std::to_string(port) +
                    " \\.\\.\\.\n"
                    "\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} APP URL:  \\.\\.\\.\n");
    EXPECT_TRUE(std::regex_search(log, line)) << log;
    // Nothing connects to a database at start-up: the file appears with the first statement.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "velq.db"));
}

// Unlike PoolBeyondWhatTheSystemHolds, where the count itself is refused, here creating the
// threads fails. 5,000 stacks of 8 MiB come to about 39 GiB, and 1 GiB has room for at most 128.
TEST(Startup, PoolWhoseThreadsCannotStartEndsWithFatalLine) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizers need more address space than the limit leaves";
#endif
    // 1 GiB of address space holds far fewer than 5,000 thread stacks of 8 MiB.
    TempDir dir;
    int port = free_port();
    VelqProcess velq;
    velq.start(complete({{"SERVER_PORT", std::to_string(port)}, {"DB_DRIVER", "postgres"}, {"DB_POOL_SIZE", "5000"}}),
               dir.path(),
               {.address_space_limit = rlim_t{1} << 30});
    auto status = velq.wait_exit(std::chrono::seconds(60));
    ASSERT_TRUE(status.has_value()) << "velq kept running";
    EXPECT_EQ(*status, 1) << velq.log();
    // The closing anchor makes this the last line of the log. "Resource temporarily unavailable"
    // is the system's text for EAGAIN, the error thread creation gives when it runs out of
    // resources.
    std::regex line("\\n\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} cannot start 5000 worker threads \\(DB_POOL_SIZE\\): "
                    "Resource temporarily unavailable\\n$");
    EXPECT_TRUE(std::regex_search(velq.log(), line)) << velq.log();
}

// Passes only if velq gets beyond the soft limit of 64 it starts with, which a process may raise
// itself up to its hard limit.
TEST(Startup, ServesMoreConnectionsThanTheSoftDescriptorLimitItWasGiven) {
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    constexpr int connections = 200;
    // The test process needs a descriptor for its own end of each connection, so its soft limit
    // must allow 200 plus 64 to spare, 264 in all. The hard limit matters because a child process
    // inherits it, and it caps how far velq can go.
    if (limit.rlim_max < 1024 || limit.rlim_cur < connections + 64) GTEST_SKIP() << "descriptor limits too low here";
    // A soft limit of 64 would stop accepting after about fifty connections.
    VelqServer server({}, {.open_files_soft_limit = 64});
    ASSERT_TRUE(server.started()) << server.process().log();
    // Keeps every connection open until the test ends. Closing them one by one would free velq's
    // descriptors, and the limit would never be reached.
    std::vector<std::unique_ptr<Connection>> open;
    for (int i = 0; i < connections; ++i) {
        open.push_back(std::make_unique<Connection>(server.port()));
        // A successful send does not show that velq accepted the connection, since the kernel
        // completes connections waiting in the listen queue. Only the replies read in the next
        // loop prove it.
        ASSERT_TRUE(open.back()->send("GET /health HTTP/1.1\r\nHost: x\r\n\r\n")) << i;
    }
    // All held open at once (kept alive), and every one answered.
    for (int i = 0; i < connections; ++i) {
        auto response = open[static_cast<std::size_t>(i)]->read_response(false, std::chrono::seconds(20));
        ASSERT_TRUE(response) << "connection " << i;
        EXPECT_EQ(response->status, 200);
    }
}

TEST(Startup, AddressInUseEndsWithFatalLine) {
    TempDir dir;
    int port = free_port();
    VelqProcess first;
    first.start(complete({{"SERVER_PORT", std::to_string(port)}}), dir.path());
    // The second process may start only once the first holds the port; otherwise either could win
    // it and the checks below could look at the wrong one.
    ASSERT_TRUE(first.wait_listening(port));
    TempDir other;
    VelqProcess second;
    second.start(complete({{"SERVER_PORT", std::to_string(port)}}), other.path());
    auto status = second.wait_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    EXPECT_NE(second.log().find("already in use"), std::string::npos) << second.log();
    // The failed second start must leave the process that owns the port running.
    EXPECT_TRUE(first.running());
}

}  // namespace
}  // namespace velq::test
