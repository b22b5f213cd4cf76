// Connection handling: keep-alive, time limits, size limits and malformed requests.

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "support/shared_server.hpp"
#include "support/velq_server.hpp"

namespace velq::test {
namespace {

// Sends raw bytes over real sockets to a running server and checks the replies, the closing of
// connections and that later requests are still served. The fixture tests use one environment with
// a single database worker. The parameterized cases reuse that fixture and send one broken request
// each. The last test starts a server of its own, because it needs the statement log to know when
// the worker is busy.
class Connections : public SharedServer<Connections> {
public:
    static Environment environment() { return {{"DB_POOL_SIZE", "1"}}; }
};

// Ends with the blank line and has no body, so copies can be joined end to end and sent as a
// pipeline.
const std::string health_request = "GET /health HTTP/1.1\r\nHost: x\r\n\r\n";

TEST_F(Connections, KeepAliveServesSeveralRequestsAndPipelines) {
    Connection connection(server->port());
    ASSERT_TRUE(connection.send(health_request));
    auto first = connection.read_response();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->body, R"({"alive": true})");
    // Both requests go out in one send, so the second may already be waiting while the first is
    // answered; each must still get its own reply.
    ASSERT_TRUE(connection.send(health_request + health_request));
    for (int i = 0; i < 2; ++i) {
        auto next = connection.read_response();
        ASSERT_TRUE(next);
        EXPECT_EQ(next->status, 200);
    }
}

TEST_F(Connections, SilentClientIsCutAfterTheHeaderLimit) {
    Connection connection(server->port());
    ASSERT_TRUE(connection.connected());
    EXPECT_TRUE(connection.closed_by_peer(std::chrono::seconds(6)));
}

TEST_F(Connections, SlowHeadersAreCutButOthersAreServed) {
    Connection slow(server->port());
    // The request line is complete but the blank line that ends the headers never comes, so this
    // request stays unfinished.
    ASSERT_TRUE(slow.send("GET /health HTTP/1.1\r\n"));
    auto response = request(server->port(), "GET", "/health");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_TRUE(slow.closed_by_peer(std::chrono::seconds(6)));
}

TEST_F(Connections, HeadersOverOneMebibyteAreRefused) {
    Connection connection(server->port());
    // The header value alone is 1100 * 1024 = 1,126,400 bytes, above the 1,048,576 of one
    // mebibyte.
    std::string huge = "GET /health HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(1100 * 1024, 'a') + "\r\n\r\n";
    // The result is not asserted: a server that refuses early may stop reading before everything
    // is sent, and the reply is what counts.
    connection.send(huge);
    auto response = connection.read_response();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 431);
    EXPECT_EQ(request(server->port(), "GET", "/health")->status, 200);
}

// `name` becomes part of the test's name, so it must be unique and hold only letters, digits or
// underscores.
struct MalformedCase {
    const char* name;
    std::string bytes;
};

class Malformed : public Connections, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(Malformed, GetsBadRequestAndTheServerGoesOn) {
    Connection connection(server->port());
    connection.send(GetParam().bytes);
    auto response = connection.read_response();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 400);
    // After bytes that cannot be parsed, nothing marks where a next request would begin, so the
    // connection must end.
    EXPECT_TRUE(connection.closed_by_peer(std::chrono::seconds(5)));
    auto health = request(server->port(), "GET", "/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
}

// The NUL case passes its length explicitly, since a string built from the bare literal would stop
// at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Requests, Malformed,
    ::testing::Values(MalformedCase{"NoVersion", "GET /health\r\n\r\n"},
                      MalformedCase{"BadVersion", "GET /health HTTP/9\r\n\r\n"},
                      MalformedCase{"HeaderWithoutColon", "GET /health HTTP/1.1\r\nHost x\r\n\r\n"},
                      MalformedCase{"NulInHeader", std::string("GET /health HTTP/1.1\r\nX: a\0b\r\n\r\n", 33)},
                      MalformedCase{"BadChunk", "POST /health HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"},
                      MalformedCase{"BadPercentInPath", "GET /%zz HTTP/1.1\r\nHost: x\r\n\r\n"},
                      MalformedCase{"RelativeTarget", "GET health HTTP/1.1\r\nHost: x\r\n\r\n"}),
    [](const auto& info) { return info.param.name; });

TEST_F(Connections, HeadRepliesCarryNoBody) {
    Connection connection(server->port());
    // The GET follows in the same send, so stray body bytes after the HEAD reply would be read as
    // the start of the next one.
    ASSERT_TRUE(connection.send("HEAD /health HTTP/1.1\r\nHost: x\r\n\r\n" + health_request));
    auto head = connection.read_response(true);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);  // the key check's refusal, without its body
    auto next = connection.read_response();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, R"({"alive": true})");  // nothing of the HEAD body leaked into the stream
}

TEST_F(Connections, ExpectContinueIsHonoured) {
    Connection connection(server->port());
    std::string body = "sql=" + url_encode("SELECT 'c' AS v");
    // Only the headers are sent here; the body is held back until the interim reply arrives.
    ASSERT_TRUE(connection.send(std::string("POST /query HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer ") + test_key +
                                "\r\nContent-Type: application/x-www-form-urlencoded\r\nExpect: 100-continue\r\n"
                                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n"));
    // This also consumes the interim reply, so that the next read gets the final one.
    EXPECT_EQ(connection.read_until("\r\n\r\n").value_or("<nothing>"), "HTTP/1.1 100 Continue\r\n\r\n");
    ASSERT_TRUE(connection.send(body));
    auto response = connection.read_response();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_NE(response->body.find(R"({"v":"c"})"), std::string::npos) << response->body;
}

TEST(BusyWorkers, HealthAnswersWhileEveryWorkerIsBusy) {
    // One worker: a long statement occupies it, and the health check must not wait for it.
    // DEBUG logs the statement as it is handed to the worker, which is when the check starts.
    VelqServer server({{"DB_POOL_SIZE", "1"}, {"DEBUG", "yes"}});
    ASSERT_TRUE(server.started()) << server.process().log();
    // The recursion starts at 1 and adds rows while x < 5000000, so the last x, and the count, is
    // 5000000.
    const std::string statement =
        "SELECT count(*) AS n FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 5000000) "
        "SELECT x FROM c)";
    // Declared before the future, whose destructor waits for the task, so it outlives the task
    // even when an assertion returns early.
    std::atomic<bool> finished{false};
    auto slow = std::async(std::launch::async, [&] {
        // About a second of work: long enough to hold the only worker, short enough to
        // finish within the 15 s reply limit even in a sanitizer build on a busy machine.
        auto response = server.query(statement, std::chrono::minutes(4));
        finished = true;
        return response;
    });
    ASSERT_TRUE(server.process().wait_log_contains(statement, std::chrono::seconds(60))) << server.process().log();
    auto health = request(server.port(), "GET", "/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    auto not_allowed = request(server.port(), "FOO", "/");
    ASSERT_TRUE(not_allowed);
    EXPECT_EQ(not_allowed->status, 405);
    // Read after both replies: if still false, both were given before the statement's reply came
    // back.
    EXPECT_FALSE(finished.load()) << "the statement ended before the check; make it longer";
    auto response = slow.get();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, R"({"status":"success","message":"Query successful","data":{"rows":[{"n":"5000000"}]}})");
}

}  // namespace
}  // namespace velq::test
