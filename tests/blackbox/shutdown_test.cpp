// SIGTERM and SIGINT drain the server: no new connections, idle ones end, the
// requests in flight finish with their replies, then the process exits with 0. A
// second signal, or a drain that outlasts its limit, ends the process at once.

#include <gtest/gtest.h>
#include <signal.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "support/databases.hpp"
#include "support/velq_server.hpp"

namespace velq::test {
namespace {

// Long enough to be in flight when the signal comes, short enough to finish.
const std::string slow_statement =
    "SELECT (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 5000000) SELECT count(*) FROM c) "
    "AS n";
const std::string endless_statement =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) AS n FROM c";

class Shutdown : public ::testing::TestWithParam<int> {};

TEST_P(Shutdown, FinishesTheRequestsInFlightThenExitsWithZero) {
    VelqServer server(Environment{{"DEBUG", "yes"}});
    ASSERT_TRUE(server.started()) << server.process().log();

    // A kept-alive connection that waits for its next request.
    Connection idle(server.port());
    ASSERT_TRUE(idle.send("GET /health HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(idle.read_response());

    Connection busy(server.port());
    ASSERT_TRUE(busy.send(query_request(slow_statement)));
    ASSERT_TRUE(server.process().wait_log_contains("x < 5000000")) << "the statement never started";
    ::kill(server.process().pid(), GetParam());

    EXPECT_TRUE(idle.closed_by_peer(std::chrono::seconds(10))) << "an idle connection outlived the drain";
    auto reply = busy.read_response(false, std::chrono::seconds(60));
    ASSERT_TRUE(reply) << "the request in flight lost its reply";
    EXPECT_EQ(reply->body, success_rows(R"([{"n":"5000000"}])"));
    EXPECT_EQ(reply->header("Connection"), "close");

    EXPECT_EQ(server.process().wait_exit(std::chrono::seconds(30)), 0);
    EXPECT_FALSE(can_connect(server.port()));
    const std::string log = server.process().log();
    EXPECT_NE(log.find("http: shutting down: no new connections; finishing the requests in flight"), std::string::npos)
        << log;
    EXPECT_NE(log.find("http: shut down: every request in flight has finished"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Signals, Shutdown, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? "Term" : "Interrupt"; });

// A client that connected before the signal may send its request just after it
// (a load balancer connects, then writes): that request is served, then the
// connection ends. Only connections that have already been served are cut.
TEST(ShutdownConnectedBefore, AFirstRequestSentAfterTheSignalIsServed) {
    VelqServer server;
    ASSERT_TRUE(server.started()) << server.process().log();
    std::vector<std::unique_ptr<Connection>> opened;
    for (int i = 0; i < 8; ++i) opened.push_back(std::make_unique<Connection>(server.port()));
    ::kill(server.process().pid(), SIGTERM);
    ASSERT_TRUE(server.process().wait_log_contains("shutting down: no new connections"));
    for (auto& connection : opened) {
        ASSERT_TRUE(connection->send(query_request("SELECT 1 AS one")));
        auto reply = connection->read_response(false, std::chrono::seconds(30));
        ASSERT_TRUE(reply) << "a connection made before the signal lost its request";
        EXPECT_EQ(reply->body, success_rows(R"([{"one":"1"}])"));
        EXPECT_EQ(reply->header("Connection"), "close");
    }
    EXPECT_EQ(server.process().wait_exit(std::chrono::seconds(30)), 0);
}

TEST(ShutdownIdle, ExitsAtOnceWhenNothingIsInFlight) {
    VelqServer server;
    ASSERT_TRUE(server.started()) << server.process().log();
    ::kill(server.process().pid(), SIGTERM);
    EXPECT_EQ(server.process().wait_exit(std::chrono::seconds(10)), 0);
}

TEST(ShutdownForced, ASecondSignalEndsTheProcessAtOnce) {
    VelqServer server;
    ASSERT_TRUE(server.started()) << server.process().log();
    Connection busy(server.port());
    ASSERT_TRUE(busy.send(query_request(endless_statement)));
    ASSERT_TRUE(server.process().wait_log_contains("4. Starting server"));
    // The statement never ends, so only the second signal can end the process.
    ::kill(server.process().pid(), SIGTERM);
    ASSERT_TRUE(server.process().wait_log_contains("shutting down: no new connections"));
    ::kill(server.process().pid(), SIGTERM);
    EXPECT_EQ(server.process().wait_exit(std::chrono::seconds(10)), 128 + SIGTERM);
    EXPECT_NE(server.process().log().find("second signal while shutting down; ending now"), std::string::npos);
}

TEST(ShutdownForced, ADrainOverTwentySecondsEndsTheProcess) {
    VelqServer server;
    ASSERT_TRUE(server.started()) << server.process().log();
    Connection busy(server.port());
    ASSERT_TRUE(busy.send(query_request(endless_statement)));
    ::kill(server.process().pid(), SIGTERM);
    EXPECT_EQ(server.process().wait_exit(std::chrono::seconds(60)), 128 + SIGTERM);
    EXPECT_NE(server.process().log().find("shutting down took longer than 20 s; ending now"), std::string::npos);
}

// SHUTDOWN_DELAY: the signal first turns /ready to 503 while every request is still
// served (a load balancer that checks /ready stops sending new connections); only
// after the delay does the drain above begin.
class ShutdownDelay : public ::testing::Test {
protected:
    void start(const std::string& delay_ms) {
        admin_port = free_port();
        server = std::make_unique<VelqServer>(
            Environment{{"ADMIN_ADDRESS", "127.0.0.1:" + std::to_string(admin_port)}, {"SHUTDOWN_DELAY", delay_ms}});
        ASSERT_TRUE(server->started()) << server->process().log();
        auto ready = request(admin_port, "GET", "/ready");
        ASSERT_TRUE(ready);
        EXPECT_EQ(ready->status, 200);
    }

    int admin_port = 0;
    std::unique_ptr<VelqServer> server;
};

TEST_F(ShutdownDelay, NotReadyButServingUntilTheDelayEnds) {
    start("60000");
    Connection kept(server->port());  // a kept-alive connection is not cut during the delay
    ASSERT_TRUE(kept.send("GET /health HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(kept.read_response());
    ::kill(server->process().pid(), SIGTERM);
    ASSERT_TRUE(server->process().wait_log_contains("http: shutting down in 60000 ms; serving until then"));

    auto ready = request(admin_port, "GET", "/ready");
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->status, 503);
    EXPECT_EQ(ready->body, R"({"ready": false, "error": "shutting down"})");
    // New connections and kept-alive ones are served as before, and stay open.
    auto fresh = server->query("SELECT 1 AS one");
    ASSERT_TRUE(fresh) << "a new connection was refused during the delay";
    EXPECT_EQ(fresh->body, success_rows(R"([{"one":"1"}])"));
    ASSERT_TRUE(kept.send(query_request("SELECT 2 AS two")));
    auto again = kept.read_response();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->body, success_rows(R"([{"two":"2"}])"));
    EXPECT_NE(again->header("Connection"), "close");
    EXPECT_EQ(server->process().log().find("no new connections"), std::string::npos);

    // A second signal still ends the process at once.
    ::kill(server->process().pid(), SIGTERM);
    EXPECT_EQ(server->process().wait_exit(std::chrono::seconds(10)), 128 + SIGTERM);
}

TEST_F(ShutdownDelay, DrainsWhenTheDelayHasPassed) {
    start("300");
    ::kill(server->process().pid(), SIGTERM);
    EXPECT_EQ(server->process().wait_exit(std::chrono::seconds(30)), 0);
    EXPECT_FALSE(can_connect(server->port()));
    const std::string log = server->process().log();
    const std::size_t delayed = log.find("http: shutting down in 300 ms; serving until then");
    const std::size_t draining = log.find("http: shutting down: no new connections; finishing the requests in flight");
    ASSERT_NE(delayed, std::string::npos) << log;
    ASSERT_NE(draining, std::string::npos) << log;
    EXPECT_LT(delayed, draining);
    EXPECT_NE(log.find("http: shut down: every request in flight has finished"), std::string::npos) << log;
}

}  // namespace
}  // namespace velq::test
