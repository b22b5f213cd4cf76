// ACCESS_LOG=yes: a log line per request and the request ID echoed; without it
// neither, byte for byte.

#include <gtest/gtest.h>

#include <string>

#include "support/raw_exchange.hpp"
#include "support/shared_server.hpp"
#include "support/velq_server.hpp"

namespace velq::test {
namespace {

// Hands itself to the base as a template argument, which lets the base reach the static
// environment() below.
class AccessLogOn : public SharedServer<AccessLogOn> {
public:
    static Environment environment() { return {{"ACCESS_LOG", "yes"}}; }
};

TEST_F(AccessLogOn, LogsMethodPathStatusBytesAndRequestId) {
    // The query string carries a made-up key beside the statement, so that both can be searched
    // for in the log afterwards.
    auto response = server->authorized("GET", "/query?sql=SELECT%201%20AS%20one&api_key=secret-in-query",
                                       {{"X-Request-Id", "trace-42"}});
    ASSERT_TRUE(response);
    EXPECT_EQ(response->header("X-Request-Id").value_or("<none>"), "trace-42");
    // The reply may arrive before its log line is written, so the test waits for the ID before it
    // copies the log.
    ASSERT_TRUE(server->process().wait_log_contains("id=trace-42")) << server->process().log();
    const std::string log = server->process().log();
    const std::size_t at = log.find("access: GET /query 200 ");
    ASSERT_NE(at, std::string::npos) << log;
    // Cuts out the one access line. If its newline is not there yet, find gives npos and substr
    // simply runs to the end of the log.
    const std::string line = log.substr(at, log.find('\n', at) - at);
    // The byte count and the duration vary, so only their units and places are checked.
    EXPECT_NE(line.find(" B "), std::string::npos) << line;
    EXPECT_NE(line.find(" ms id=trace-42"), std::string::npos) << line;
    // Neither the query string (it can hold the key and the statement) nor the key header.
    EXPECT_EQ(log.find("secret-in-query"), std::string::npos) << log;
    EXPECT_EQ(log.find("SELECT"), std::string::npos) << log;
    EXPECT_EQ(log.find(test_key), std::string::npos) << log;
}

TEST_F(AccessLogOn, LogsRequestsWithoutIdAndTheRoutersOwnReplies) {
    auto response = server->authorized("GET", "/no/such/place");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 404);
    // No ID sent means none in the reply: the server does not make one up, and the log shows "-"
    // in its place.
    EXPECT_FALSE(response->header("X-Request-Id"));
    EXPECT_TRUE(server->process().wait_log_contains("access: GET /no/such/place 404 ")) << server->process().log();
    EXPECT_TRUE(server->process().wait_log_contains("ms id=-")) << server->process().log();
}

// One X-Request-Id value and whether the reply must repeat it; `name` becomes the last part of the
// test's name.
struct RequestIdCase {
    const char* name;
    std::string id;
    bool echoed;
};

class RequestIds : public SharedServer<RequestIds, ::testing::TestWithParam<RequestIdCase>> {
public:
    static Environment environment() { return {{"ACCESS_LOG", "yes"}}; }
};

TEST_P(RequestIds, EchoesOnlyValidValues) {
    const RequestIdCase& c = GetParam();
    auto response = request(server->port(), "GET", "/health", {{"X-Request-Id", c.id}});
    ASSERT_TRUE(response);
    // A control character is refused by the parser itself (400): never echoed either way.
    if (c.echoed) {
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->header("X-Request-Id").value_or("<none>"), c.id);
    } else {
        // The streamed part is evaluated only when the expectation fails, that is when the header
        // is present, so the dereference is sound.
        EXPECT_FALSE(response->header("X-Request-Id")) << *response->header("X-Request-Id");
    }
}

// The lengths 128 and 129 pin the limit from both sides. A blank inside the value is accepted
// while a tab is not, and the two bytes of the UTF-8 "é" stand for text beyond ASCII.
INSTANTIATE_TEST_SUITE_P(
    Values, RequestIds,
    ::testing::Values(RequestIdCase{"OneCharacter", "a", true},
                      RequestIdCase{"Longest", std::string(128, 'x'), true},
                      RequestIdCase{"PrintablePunctuation", "req-1_2.3:4/5+6=~!", true},
                      RequestIdCase{"InnerBlank", "two words", true},
                      RequestIdCase{"TooLong", std::string(129, 'x'), false},
                      RequestIdCase{"Empty", "", false},
                      RequestIdCase{"ControlCharacter", "bad\x01id", false},
                      RequestIdCase{"Tab", "bad\tid", false},
                      RequestIdCase{"NotAscii", "caf\xC3\xA9", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A header line that tries to smuggle a second header never reaches the reply.
TEST_F(AccessLogOn, CarriageReturnInRequestIdIsNeverEchoed) {
    // The carriage return stands without a line feed: a reader that took it for a line end would
    // see Set-Cookie as a header of its own.
    auto reply = raw_exchange(server->port(),
                              "GET /health HTTP/1.1\r\nHost: x\r\nX-Request-Id: a\rSet-Cookie: b\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->find("Set-Cookie"), std::string::npos) << *reply;
    // The harmless part before the carriage return must not come back either.
    EXPECT_EQ(reply->find("X-Request-Id"), std::string::npos) << *reply;
}

}  // namespace
}  // namespace velq::test
