// Without ACCESS_LOG, CORS_ORIGINS and ADMIN_ADDRESS every reply is what it always
// was, byte for byte (the Date value aside), whatever the request carries.

#include <gtest/gtest.h>

#include <string>

#include "support/raw_exchange.hpp"
#include "support/shared_server.hpp"
#include "support/velq_server.hpp"

namespace velq::test {
namespace {

// Sends raw request texts to a server started with no extra settings and compares the whole reply,
// from status line to body, with one of three fixed texts. Each case pairs a request with a
// pointer to its expected text, so several requests can share one. Header order and lengths count
// too, so a single added header fails a case.
const std::string health_reply =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nDate: <date>\r\nConnection: close\r\n"
    "Content-Length: 15\r\n\r\n{\"alive\": true}";
const std::string missing_key_reply =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nDate: <date>\r\nConnection: close\r\n"
    "Content-Length: 70\r\n\r\n{\"status\":\"error\",\"message\":\"API Key is required parameter\",\"data\":{}}";
const std::string not_allowed_reply = "HTTP/1.1 405 Method Not Allowed\r\nDate: <date>\r\nConnection: close\r\n"
                                      "Content-Length: 0\r\n\r\n";

struct OffCase {
    const char* name;
    std::string request;
    // Points at a string defined above at namespace level, which outlives the case and is
    // initialised before the cases are built.
    const std::string* reply;
};

class OperationsOff : public SharedServer<OperationsOff, ::testing::TestWithParam<OffCase>> {
public:
    static Environment environment() { return {}; }
};

TEST_P(OperationsOff, RepliesAsAlways) {
    auto reply = raw_exchange(server->port(), GetParam().request);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, *GetParam().reply);
}

// Leaves out the blank line that ends the head, so a case can append headers and must then close
// with its own \r\n.
const std::string close = "Host: x\r\nConnection: close\r\n";

// OPTIONS /query carries no key and so gets the missing-key reply with status 200, while OPTIONS
// /health carries one and gets 405.
INSTANTIATE_TEST_SUITE_P(
    Requests, OperationsOff,
    ::testing::Values(
        OffCase{"Health", "GET /health HTTP/1.1\r\n" + close + "\r\n", &health_reply},
        OffCase{"RequestIdNotEchoed", "GET /health HTTP/1.1\r\n" + close + "X-Request-Id: abc\r\n\r\n", &health_reply},
        OffCase{"OriginGetsNothing", "GET /health HTTP/1.1\r\n" + close + "Origin: https://app.example\r\n\r\n",
                &health_reply},
        OffCase{"PreflightGoesToTheKeyCheck",
                "OPTIONS /query HTTP/1.1\r\n" + close +
                    "Origin: https://app.example\r\nAccess-Control-Request-Method: POST\r\n\r\n",
                &missing_key_reply},
        OffCase{"PreflightOnHealthNotAllowed",
                "OPTIONS /health HTTP/1.1\r\n" + close + "Authorization: Bearer " + test_key +
                    "\r\nOrigin: https://app.example\r\nAccess-Control-Request-Method: GET\r\n\r\n",
                &not_allowed_reply}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velq::test
