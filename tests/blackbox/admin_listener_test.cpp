// ADMIN_ADDRESS: a second listener with /metrics (checked by promtool) and /ready,
// no key needed; bad addresses stop start-up.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "support/databases.hpp"
#include "support/shared_server.hpp"
#include "support/velq_server.hpp"

namespace velq::test {
namespace {

// The value of one series in a text exposition ("name{labels} value"), if present.
std::optional<double> sample(const std::string& text, const std::string& series) {
    // The blank ends the name, so that "a_total" does not match a line of "a_total_more".
    const std::string start = series + " ";
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        // The piece handed to stod can run into the next line, but the number ends at the newline.
        // In "up 5\nx 7" the name and blank take 3 bytes, the piece is "5\nx " and the result is
        // 5.
        if (text.compare(at, start.size(), start) == 0) return std::stod(text.substr(at + start.size(), end - at));
        at = end + 1;
    }
    return std::nullopt;
}

// One server for the whole suite, with its admin port kept beside it. Counters therefore grow from
// test to test, and a test that needs exact numbers compares two scrapes. AdminPaths inherits the
// set-up, so its suite starts a server of its own.
class AdminListener : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The port is picked beforehand because the address must name one: port 0 is refused (see
        // PortZero).
        admin_port = free_port();
        server = std::make_unique<VelqServer>(
            Environment{{"ADMIN_ADDRESS", "127.0.0.1:" + std::to_string(admin_port)}});
    }
    static void TearDownTestSuite() { server.reset(); }
    // A fatal failure here keeps the test body from running against a server that did not start.
    void SetUp() override { ASSERT_TRUE(server->started()) << server->process().log(); }

    static std::string scrape() {
        auto response = request(admin_port, "GET", "/metrics");
        // An empty text holds no series, so a failed scrape shows up as missing values in the
        // caller.
        if (!response || response->status != 200) return "";
        return response->body;
    }

    static inline int admin_port = 0;
    static inline std::unique_ptr<VelqServer> server;
};

TEST_F(AdminListener, CountsRequestsByRouteAndOutcome) {
    const std::string before = scrape();
    // The labels must stand in the order the server writes them, since the series is compared as
    // text. A missing series reads as -1, so one that first appears with its first request would
    // add 1 - (-1) = 2 instead of 1: the counters have to be there at 0 from the start.
    auto counter = [](const std::string& text, const std::string& route, const std::string& outcome) {
        return sample(text, "velq_http_requests_total{outcome=\"" + outcome + "\",route=\"" + route + "\"}")
            .value_or(-1);
    };
    // Nine requests, each meant for one route and outcome. The assertions ask only for a reply,
    // since several of these requests are supposed to fail.
    ASSERT_TRUE(server->get("/health"));
    ASSERT_TRUE(server->authorized("GET", "/"));
    ASSERT_TRUE(server->query("SELECT 1 AS one"));
    ASSERT_TRUE(server->query("SELECT * FROM no_such_table"));
    ASSERT_TRUE(server->query("CREATE TABLE IF NOT EXISTS counted (a INTEGER)"));
    ASSERT_TRUE(server->get("/query?sql=SELECT%201"));  // no key
    ASSERT_TRUE(server->get("/", {{"Authorization", "Bearer wrong"}}));
    ASSERT_TRUE(server->authorized("GET", "/a/b"));
    ASSERT_TRUE(server->authorized("PUT", "/health"));
    const std::string after = scrape();

    struct Expected {
        const char* route;
        const char* outcome;
        double added;
    };
    // The added counts sum to the nine requests above. The two query successes are SELECT 1 and
    // CREATE TABLE; the query without a key is refused, not an error.
    for (const Expected& e : {Expected{"health", "success", 1}, Expected{"home", "success", 1},
                              Expected{"query", "success", 2}, Expected{"query", "error", 1},
                              Expected{"query", "refused", 1}, Expected{"home", "refused", 1},
                              Expected{"not_found", "error", 1}, Expected{"method_not_allowed", "error", 1}}) {
        EXPECT_EQ(counter(after, e.route, e.outcome) - counter(before, e.route, e.outcome), e.added)
            << e.route << " " << e.outcome;
    }
    auto statements = [](const std::string& text, const std::string& kind, const std::string& outcome) {
        return sample(text, "velq_db_statements_total{kind=\"" + kind + "\",outcome=\"" + outcome + "\"}").value_or(-1);
    };
    // SELECT 1 and the failed SELECT are of kind "query", CREATE TABLE is a "command". The SELECT
    // sent without a key must not count: it would make this difference 2.
    EXPECT_EQ(statements(after, "query", "success") - statements(before, "query", "success"), 1);
    EXPECT_EQ(statements(after, "query", "error") - statements(before, "query", "error"), 1);
    EXPECT_EQ(statements(after, "command", "success") - statements(before, "command", "success"), 1);
    // Reply sizes are not fixed here, so the total only has to grow.
    EXPECT_GT(sample(after, "velq_http_reply_bytes_total").value_or(0),
              sample(before, "velq_http_reply_bytes_total").value_or(0));
    EXPECT_GT(sample(after, "velq_http_request_duration_seconds_count{route=\"query\"}").value_or(0), 0);
    EXPECT_TRUE(sample(after, "velq_db_pool_connections{pool=\"main\",state=\"idle\"}"));
    EXPECT_TRUE(sample(after, "velq_db_pool_waiting{pool=\"main\"}"));
    EXPECT_GT(sample(after, "process_resident_memory_bytes").value_or(0), 0);
    EXPECT_GT(sample(after, "process_open_fds").value_or(0), 0);
    EXPECT_GT(sample(after, "process_start_time_seconds").value_or(0), 0);
    EXPECT_TRUE(sample(after, "process_cpu_seconds_total"));
}

TEST_F(AdminListener, CountsOpenConnectionsOfTheMainPort) {
    // Opened without sending a request and held until the end of the test, so the gauge has a
    // connection to count while it is polled.
    Connection open(server->port());
    ASSERT_TRUE(open.connected());
    // Polled because the server may count the connection a moment after connect returns; at least
    // 1, as other connections may still be open.
    EXPECT_TRUE(eventually([] { return sample(scrape(), "velq_http_open_connections").value_or(0) >= 1; }));
}

TEST_F(AdminListener, PromtoolAcceptsTheExposition) {
    if (::access("/usr/bin/promtool", X_OK) != 0) GTEST_SKIP() << "promtool is not installed (scripts/setup.sh)";
    ASSERT_TRUE(server->get("/health"));
    auto response = request(admin_port, "GET", "/metrics");
    ASSERT_TRUE(response);
    // Version 0.0.4 is the Prometheus text format, the one promtool checks below.
    EXPECT_EQ(response->header("Content-Type").value_or(""), "text/plain; version=0.0.4; charset=utf-8");
    const std::string path = server->dir().path() / "metrics.txt";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // promtool reads it.
    std::ofstream(path) << response->body;
    const std::string command = "/usr/bin/promtool check metrics < " + path + " > " + path + ".out 2>&1";
    // The lambda is called only when the check fails; it then adds promtool's own output to the
    // message.
    EXPECT_EQ(std::system(command.c_str()), 0) << [&] {
        std::ifstream in(path + ".out");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
}

TEST_F(AdminListener, ReadyWhenTheDatabaseAnswers) {
    auto response = request(admin_port, "GET", "/ready");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, R"({"ready": true})");
}

struct AdminPathCase {
    const char* name;
    const char* method;
    const char* target;
    // True sends the request to the admin listener, false to the main port. In the test,
    // c.admin_port is this flag and plain admin_port the fixture's port number.
    bool admin_port;
    int status;
};

// AdminListener already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class AdminPaths : public AdminListener, public ::testing::WithParamInterface<AdminPathCase> {};

TEST_P(AdminPaths, ServeOnlyTheirOwnRoutes) {
    const AdminPathCase& c = GetParam();
    auto response = request(c.admin_port ? admin_port : server->port(), c.method, c.target);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status);
}

// An unknown path gives 404, a known path with the wrong method 405.
INSTANTIATE_TEST_SUITE_P(
    Paths, AdminPaths,
    ::testing::Values(AdminPathCase{"QueryNotOnAdmin", "GET", "/query?sql=SELECT%201", true, 404},
                      AdminPathCase{"HealthNotOnAdmin", "GET", "/health", true, 404},
                      AdminPathCase{"MetricsOnlyGet", "POST", "/metrics", true, 405},
                      // On the main port /metrics is an ordinary path behind the key check.
                      AdminPathCase{"MetricsNotOnMain", "GET", "/metrics", false, 200}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadAddressCase {
    const char* name;
    const char* address;
};

class BadAdminAddress : public ::testing::TestWithParam<BadAddressCase> {};

// A malformed address ends the process with status 2 and a panic line; a well-formed one that
// cannot be used ends it with 1, as the tests further down expect.
TEST_P(BadAdminAddress, StopsStartUp) {
    VelqServer server(Environment{{"ADMIN_ADDRESS", GetParam().address}});
    EXPECT_FALSE(server.started());
    EXPECT_EQ(server.process().wait_exit(), 2);
    EXPECT_NE(server.process().log().find("panic: Environment variable ADMIN_ADDRESS must be host:port"),
              std::string::npos)
        << server.process().log();
}

// Ports end at 65535, so 65536 is the first one too large. "90x" starts with digits but has to be
// a number to its end. An IPv6 host needs both brackets, as its own colons would otherwise blur
// where the port starts.
INSTANTIATE_TEST_SUITE_P(
    Values, BadAdminAddress,
    ::testing::Values(BadAddressCase{"PortOnly", "9090"}, BadAddressCase{"HostOnly", "127.0.0.1"},
                      BadAddressCase{"NoPort", "127.0.0.1:"}, BadAddressCase{"NoHost", ":9090"},
                      BadAddressCase{"PortZero", "127.0.0.1:0"}, BadAddressCase{"PortTooLarge", "127.0.0.1:65536"},
                      BadAddressCase{"PortNotANumber", "127.0.0.1:90x"},
                      BadAddressCase{"UnbracketedIpv6", "::1:9090"}, BadAddressCase{"OpenBracket", "[::1:9090"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AdminAddressUnknownHost, EndsStartUpLikeTheMainListener) {
    // The top-level domain "invalid" is reserved and never resolves, so the lookup fails on
    // whatever machine runs the test.
    VelqServer server(Environment{{"ADMIN_ADDRESS", "no-such-host.invalid:9090"}});
    EXPECT_FALSE(server.started());
    EXPECT_EQ(server.process().wait_exit(), 1);
    EXPECT_NE(server.process().log().find("listen tcp: lookup no-such-host.invalid"), std::string::npos)
        << server.process().log();
}

TEST(AdminAddressInUse, EndsStartUpLikeTheMainListener) {
    // A listening socket of our own holds the port.
    int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    // sin_port stays 0, which lets the kernel choose a free port; getsockname writes the chosen
    // one back into `address`.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    // The port is held in network byte order and has to be converted before it is printed.
    const std::string taken = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    VelqServer server(Environment{{"ADMIN_ADDRESS", taken}});
    EXPECT_FALSE(server.started());
    EXPECT_EQ(server.process().wait_exit(), 1);
    EXPECT_NE(server.process().log().find("listen tcp " + taken + ": bind: Address already in use"), std::string::npos)
        << server.process().log();
    ::close(holder);
}

// A database host that takes connections but never answers: /ready says so after
// its second, and a check asked for meanwhile does not start another.
TEST(AdminReady, ASilentDatabaseIsNotReady) {
    int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(silent, 16), 0);  // the kernel completes connections nobody accepts
    socklen_t length = sizeof address;
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);

    const int admin_port = free_port();
    VelqServer server(Environment{{"DB_DRIVER", "postgres"},
                                  {"DB_HOST", "127.0.0.1"},
                                  {"DB_PORT", std::to_string(ntohs(address.sin_port))},
                                  {"DB_DATABASE", "velq"},
                                  {"DB_USERNAME", "velq"},
                                  {"DB_PASSWORD", "secret"},
                                  {"ADMIN_ADDRESS", "127.0.0.1:" + std::to_string(admin_port)}});
    // Start-up succeeds although the database never answers; only /ready reports it.
    ASSERT_TRUE(server.started()) << server.process().log();
    // The second round comes right after the first gave up, while the connection attempt may still
    // be waiting, and must get the same answer.
    for (int i = 0; i < 2; ++i) {
        auto response = request(admin_port, "GET", "/ready");
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 503);
        EXPECT_EQ(response->body, R"({"ready": false, "error": "the database did not answer within 1000 ms"})");
    }
    // The check still waiting on the silent host does not hold the shutdown up.
    ::kill(server.process().pid(), SIGTERM);
    EXPECT_EQ(server.process().wait_exit(), 0) << server.process().log();
    ::close(silent);
}

// /ready follows the database: 503 with its error while the test PostgreSQL is
// stopped, 200 again once it is back.
TEST(AdminReady, FollowsPostgresqlDownAndBackUp) {
    auto database = postgresql_server();
    // Has to stand before `database` is first dereferenced below.
    VELQ_REQUIRE_SERVER(database, postgresql_prefix);
    const std::string pg_ctl = env_value("VELQ_TEST_PG_CTL");
    if (pg_ctl.empty()) GTEST_SKIP() << "VELQ_TEST_PG_CTL is not set";
    auto run_pg_ctl = [&](const std::string& action) {
        return std::system((pg_ctl + " " + action + " >/dev/null 2>&1").c_str()) == 0;
    };
    // Declared before start_again and so destroyed after it: PostgreSQL is started again while the
    // lock is still held.
    ServerLock exclusive(ServerLock::Mode::exclusive);
    // The shared server is up again when this test ends, however it ends.
    struct StartAgain {
        int port;
        std::function<bool(const std::string&)> run;
        ~StartAgain() {
            // On the normal path the server is already running and nothing is done; after a failed
            // ASSERT, which returns early, it may still be stopped.
            if (!can_connect(port)) run("start");
        }
    } start_again{std::stoi(database->port), run_pg_ctl};

    const int admin_port = free_port();
    Environment environment = database->environment();
    environment["ADMIN_ADDRESS"] = "127.0.0.1:" + std::to_string(admin_port);
    VelqServer server(environment);
    ASSERT_TRUE(server.started()) << server.process().log();
    auto ready_status = [&] {
        auto response = request(admin_port, "GET", "/ready");
        // 0 stands for no reply at all, which matches neither status waited for.
        return response ? response->status : 0;
    };
    // Ready once before the stop, so that the 503 below can be put down to the stop.
    ASSERT_TRUE(eventually([&] { return ready_status() == 200; }));

    // Fast mode disconnects the clients; a stop that waited for them could hang on connections
    // velq keeps open.
    ASSERT_TRUE(run_pg_ctl("stop -m fast"));
    std::optional<HttpResponse> down;
    ASSERT_TRUE(eventually([&] {
        // Kept outside the lambda, so that the checks below look at the very reply that ended the
        // wait.
        down = request(admin_port, "GET", "/ready");
        return down && down->status == 503;
    }));
    // Only the start is compared, because the error text depends on how the connection failed.
    EXPECT_TRUE(starts_with(down->body, R"({"ready": false, "error": ")")) << down->body;
    EXPECT_EQ(down->header("Content-Type").value_or(""), "application/json");
    // Liveness on the main port is not readiness: it stays up.
    auto health = server.get("/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);

    ASSERT_TRUE(run_pg_ctl("start"));
    // The same velq process has to recover by itself; it is not restarted.
    EXPECT_TRUE(eventually([&] { return ready_status() == 200; }));
}

}  // namespace
}  // namespace velq::test
