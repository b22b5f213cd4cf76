// Clients that vanish mid-request or mid-reply, many times over. The server must
// go on serving, and its database connections must all come back: the pool is
// kept at two, so one lost connection per fault would starve the later query.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <iostream>
#include <string>
#include <vector>

#include "support/velq_server.hpp"

namespace velq::test {
namespace {

using namespace std::chrono_literals;

// A client socket that can shrink its receive window and end with a reset.
class Client {
public:
    explicit Client(int port, int receive_buffer = 0)
        : fd_(connect_loopback(port, receive_buffer)), connected_(fd_ >= 0) {}
    ~Client() {
        if (fd_ >= 0) ::close(fd_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return connected_; }

    bool send(std::string_view bytes) { return send_all(fd_, bytes); }

    // True once some reply bytes came within the limit.
    bool await_reply_bytes(std::chrono::milliseconds limit) {
        pollfd waiting{fd_, POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(limit.count())) <= 0) return false;
        char chunk[1024];
        return ::recv(fd_, chunk, sizeof chunk, 0) > 0;
    }

    // Closing with a zero linger time sends a reset instead of an orderly end.
    void reset_on_close() {
        linger hard{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

const std::string auth = std::string("Authorization: Bearer ") + test_key + "\r\n";

// 20,000 rows of about 1 KB: a reply of some 20 MB, far beyond what the socket
// buffers hold, so the server is still writing when the client goes.
const std::string big_select =
    "GET /query?sql=" +
    url_encode("SELECT x, pad FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 20000) "
               "SELECT x, printf('%01000d', x) AS pad FROM c)") +
    " HTTP/1.1\r\nHost: x\r\n" + auth + "\r\n";

enum class Ending { close, reset };

// Half of a 1 MiB URL-encoded body, then gone.
void half_body(int port, Ending ending, bool chunked) {
    Client client(port);
    ASSERT_TRUE(client.connected());
    const std::size_t size = 1 << 20;
    std::string head = "POST /query HTTP/1.1\r\nHost: x\r\n" + auth + "Content-Type: application/x-www-form-urlencoded\r\n";
    head += chunked ? std::string("Transfer-Encoding: chunked\r\n\r\n100000\r\n")
                    : "Content-Length: " + std::to_string(size) + "\r\n\r\n";
    std::string half = "sql=" + url_encode("SELECT 1 AS a") + "&pad=" + std::string(size / 2, 'a');
    ASSERT_TRUE(client.send(head + half));
    if (ending == Ending::reset) client.reset_on_close();
}

// Half of the headers, then gone.
void half_headers(int port, Ending ending) {
    Client client(port);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(big_select.substr(0, big_select.size() / 2)));
    if (ending == Ending::reset) client.reset_on_close();
}

// The whole request for a large result, then gone before or during the reply.
void big_select_then_go(int port, Ending ending, bool after_first_bytes) {
    Client client(port, 4096);
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send(big_select));
    if (after_first_bytes) {
        ASSERT_TRUE(client.await_reply_bytes(60s)) << "no reply began";
    }
    if (ending == Ending::reset) client.reset_on_close();
}

struct DisconnectCase {
    const char* name;
    int times;  // all at once
    std::function<void(int port)> act;
};
void PrintTo(const DisconnectCase& c, std::ostream* os) { *os << c.name; }

class FaultDisconnects : public ::testing::TestWithParam<DisconnectCase> {};

TEST_P(FaultDisconnects, LeaveTheServerServingAndThePoolWhole) {
    const DisconnectCase& c = GetParam();
    VelqServer server(Environment{{"DB_POOL_SIZE", "2"}});
    ASSERT_TRUE(server.started()) << server.process().log();
    auto table = server.query("CREATE TABLE kept (a INTEGER)");
    ASSERT_TRUE(table);
    ASSERT_TRUE(server.query("INSERT INTO kept VALUES (7)"));

    std::vector<std::future<void>> clients;
    for (int i = 0; i < c.times; ++i) clients.push_back(std::async(std::launch::async, c.act, server.port()));
    for (auto& client : clients) client.get();

    // Queued behind whatever the vanished clients left running, and on the same database.
    for (int i = 0; i < 3; ++i) {
        auto query = server.query("SELECT a FROM kept");
        ASSERT_TRUE(query) << "no answer after the disconnects";
        EXPECT_EQ(query->body, R"({"status":"success","message":"Query successful","data":{"rows":[{"a":"7"}]}})");
    }
    auto health = server.get("/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->body, R"({"alive": true})");
    EXPECT_TRUE(server.process().running());
    std::cout << "[ figures  ] " << c.name << ": " << c.times << " clients vanished, service intact\n";
    RecordProperty("vanished_clients", c.times);
}

INSTANTIATE_TEST_SUITE_P(
    MidRequest, FaultDisconnects,
    ::testing::Values(DisconnectCase{"HalfTheBodyThenClose", 50, [](int port) { half_body(port, Ending::close, false); }},
                      DisconnectCase{"HalfTheBodyThenReset", 50, [](int port) { half_body(port, Ending::reset, false); }},
                      DisconnectCase{"HalfAChunkThenClose", 50, [](int port) { half_body(port, Ending::close, true); }},
                      DisconnectCase{"HalfTheHeadersThenReset", 50, [](int port) { half_headers(port, Ending::reset); }}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    MidReply, FaultDisconnects,
    ::testing::Values(
        DisconnectCase{"CloseRightAfterTheRequest", 8, [](int port) { big_select_then_go(port, Ending::close, false); }},
        DisconnectCase{"CloseAfterTheFirstReplyBytes", 8, [](int port) { big_select_then_go(port, Ending::close, true); }},
        DisconnectCase{"ResetAfterTheFirstReplyBytes", 8, [](int port) { big_select_then_go(port, Ending::reset, true); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velq::test
