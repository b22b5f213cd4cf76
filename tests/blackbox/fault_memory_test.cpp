// What clients can make the server hold, with or without a key: request bytes are
// charged to a budget (REQUEST_MEMORY_MIB), requests beyond it get 503, and the
// health check and a keyed statement are answered throughout. Each case runs its
// own server, so the peak resident size read from /proc belongs to its probe alone.

#include <gtest/gtest.h>

#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "support/databases.hpp"
#include "support/process_stats.hpp"
#include "support/velq_server.hpp"

namespace velq::test {
namespace {

constexpr std::size_t mib = 1024 * 1024;
const std::string boundary = "velq-memory-boundary";
const std::string key_required = R"({"status":"error","message":"API Key is required parameter","data":{}})";
const std::string key_mismatch = R"({"status":"error","message":"API Key mismatch","data":{}})";
// Counts for ever: it keeps its worker busy until the server is stopped.
const std::string endless_statement =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";

// Beyond its budget the server holds its start-up size, thread stacks and what
// libraries cache; this is room for that.
constexpr long long slack = 48 * mib;

void expect_peak_within(VelqServer& server, long long budget, const char* probe) {
    auto peak = peak_resident_bytes(server.process().pid());
    ASSERT_TRUE(peak);
    std::cout << probe << ": peak RSS " << *peak / mib << " MiB (budget " << budget / mib << " MiB)\n";
    if (!sanitized_build) {
        EXPECT_LE(*peak, budget + slack) << probe;
    }
}

// The health check and a keyed statement, answered while a probe holds the server.
void expect_still_serving(VelqServer& server) {
    auto health = server.get("/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->body, R"({"alive": true})");
    auto one = server.query("SELECT 1 AS one");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->body, success_rows(R"([{"one":"1"}])"));
}

std::string post_head(const std::string& content_type, std::size_t length, const std::string& extra = "") {
    return "POST /query HTTP/1.1\r\nHost: x\r\nContent-Type: " + content_type +
           "\r\nContent-Length: " + std::to_string(length) + "\r\n" + extra + "\r\n";
}

// Sends `size` bytes of "a" in pieces; false once the server stopped taking them.
bool send_filler(Connection& connection, std::size_t size) {
    static const std::string filler(mib, 'a');
    for (std::size_t left = size; left > 0;) {
        std::size_t n = std::min(left, filler.size());
        if (!connection.send(std::string_view(filler).substr(0, n))) return false;
        left -= n;
    }
    return true;
}

TEST(FaultMemory, TinyParametersWithoutAKeyCostLittleMoreThanTheirBytes) {
    VelqServer server;
    ASSERT_TRUE(server.started()) << server.process().log();
    // Five million empty parameters each: more than the parameter limit, so none count.
    std::string body;
    body.reserve(10 * mib);
    while (body.size() + 2 <= 10 * mib) body += "a&";
    std::vector<std::future<std::optional<HttpResponse>>> replies;
    for (int i = 0; i < 10; ++i)
        replies.push_back(std::async(std::launch::async, [&] {
            return request(server.port(), "POST", "/query", {{"Content-Type", "application/x-www-form-urlencoded"}},
                           body);
        }));
    expect_still_serving(server);
    for (auto& reply : replies) {
        auto response = reply.get();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->body, key_required);
    }
    expect_peak_within(server, 256 * mib, "ten 10 MiB bodies of tiny parameters");
}

enum class Framing { length, chunked };

struct HeldBodyCase {
    const char* name;
    Framing framing;
};
void PrintTo(const HeldBodyCase& c, std::ostream* os) { *os << c.name; }

class FaultMemoryHeldBodies : public ::testing::TestWithParam<HeldBodyCase> {};

// Twenty clients without a key each start a 20 MiB multipart body, send 12 MiB of
// it and wait: the budget lets a few of them in and refuses the others at once.
TEST_P(FaultMemoryHeldBodies, BeyondTheBudgetAreRefusedWhileOthersAreServed) {
    VelqServer server(Environment{{"REQUEST_MEMORY_MIB", "64"}});
    ASSERT_TRUE(server.started()) << server.process().log();
    const bool chunked = GetParam().framing == Framing::chunked;
    const std::string type = "multipart/form-data; boundary=" + boundary;
    const std::string part_head = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"pad\"\r\n\r\n";

    std::vector<std::unique_ptr<Connection>> clients;
    for (int i = 0; i < 20; ++i) {
        auto client = std::make_unique<Connection>(server.port());
        ASSERT_TRUE(client->connected());
        std::string head = chunked ? "POST /query HTTP/1.1\r\nHost: x\r\nContent-Type: " + type +
                                         "\r\nTransfer-Encoding: chunked\r\n\r\n"
                                   : post_head(type, 20 * mib);
        bool sending = client->send(head);
        for (int piece = 0; sending && piece < 12; ++piece) {
            if (!chunked) {
                sending = (piece > 0 || client->send(part_head)) && send_filler(*client, mib);
                continue;
            }
            std::string data = piece == 0 ? part_head + std::string(mib - part_head.size(), 'a') : std::string(mib, 'a');
            char size[24];
            std::snprintf(size, sizeof size, "%zx\r\n", data.size());
            sending = client->send(size) && client->send(data) && client->send("\r\n");
        }
        clients.push_back(std::move(client));
    }
    expect_still_serving(server);

    int refused = 0;
    for (auto& client : clients) {
        auto reply = client->read_response(false, std::chrono::milliseconds(300));
        if (!reply) continue;  // still held: its body is waiting for the rest
        EXPECT_EQ(reply->status, 503);
        ++refused;
    }
    EXPECT_GE(refused, 14) << "20 bodies of 12 MiB or more cannot fit in 64 MiB";
    expect_peak_within(server, 64 * mib, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Framings, FaultMemoryHeldBodies,
                         ::testing::Values(HeldBodyCase{"ByLength", Framing::length},
                                           HeldBodyCase{"Chunked", Framing::chunked}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FaultMemory, QueuedStatementsDoNotKeepTheirBodies) {
    // One worker, busy for good: every later statement waits in the queue.
    VelqServer server(Environment{{"REQUEST_MEMORY_MIB", "32"}, {"DB_POOL_SIZE", "1"}});
    ASSERT_TRUE(server.started()) << server.process().log();
    auto busy = std::async(std::launch::async, [&] { return server.query(endless_statement); });

    // Twelve 8 MiB bodies in turn: 96 MiB, three times the budget, if they were kept.
    std::string body = "sql=" + url_encode("SELECT 1") + "&pad=";
    body.resize(8 * mib, 'a');
    std::vector<std::unique_ptr<Connection>> clients;
    for (int i = 0; i < 12; ++i) {
        auto client = std::make_unique<Connection>(server.port());
        ASSERT_TRUE(client->send(post_head("application/x-www-form-urlencoded", body.size(),
                                           std::string("Authorization: Bearer ") + test_key + "\r\n") +
                                 body));
        // Queued, so its body is gone before the next one comes.
        ASSERT_TRUE(client->wait_until_read_by_server(server.port()));
        clients.push_back(std::move(client));
    }
    for (auto& client : clients) {
        auto reply = client->read_response(false, std::chrono::milliseconds(300));
        EXPECT_FALSE(reply) << "refused with status " << reply->status;
    }
    auto health = server.get("/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    EXPECT_EQ(busy.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    expect_peak_within(server, 32 * mib, "twelve queued 8 MiB bodies");
    server.process().stop();
}

TEST(FaultMemory, BodiesBehindAWrongBearerTokenAreNotKept) {
    VelqServer server(Environment{{"REQUEST_MEMORY_MIB", "16"}});
    ASSERT_TRUE(server.started()) << server.process().log();
    std::string body = "sql=" + url_encode("SELECT 1") + "&pad=";
    body.resize(10 * mib, 'a');
    std::vector<std::future<std::optional<HttpResponse>>> replies;
    for (int i = 0; i < 4; ++i)
        replies.push_back(std::async(std::launch::async, [&] {
            return request(server.port(), "POST", "/query",
                           {{"Content-Type", "application/x-www-form-urlencoded"}, {"Authorization", "Bearer wrong"}},
                           body);
        }));
    // Kept, four such bodies would need 40 MiB; dropped, they all get the key's answer.
    for (auto& reply : replies) {
        auto response = reply.get();
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(response->body, key_mismatch);
    }
}

TEST(FaultMemory, HeadersHeldOpenStayWithinTheBudget) {
    VelqServer server;
    ASSERT_TRUE(server.started()) << server.process().log();
    // Forty clients each send a head of about a mebibyte of tiny fields, then wait
    // instead of sending the body it announces.
    std::string fields;
    for (int i = 0; fields.size() < 1000 * 1024; ++i) fields += "X-" + std::to_string(i) + ": v\r\n";
    std::vector<std::unique_ptr<Connection>> clients;
    for (int i = 0; i < 40; ++i) {
        auto client = std::make_unique<Connection>(server.port());
        client->send("POST /health HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n" + fields + "\r\n");
        clients.push_back(std::move(client));
    }
    expect_still_serving(server);
    expect_peak_within(server, 256 * mib, "forty heads of a mebibyte");
}

TEST(FaultMemory, RepliesWithoutAStatementDoNotWaitForTheWorkers) {
    VelqServer server(Environment{{"DB_POOL_SIZE", "1"}});
    ASSERT_TRUE(server.started()) << server.process().log();
    auto busy = std::async(std::launch::async, [&] { return server.query(endless_statement); });

    struct Case {
        const char* method;
        const char* target;
        const char* key;  // bearer token, or none
        int status;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"GET", "/query?sql=SELECT%201", nullptr, 200, key_required},
        {"GET", "/query?sql=SELECT%201", "wrong", 200, key_mismatch},
        {"GET", "/", test_key, 200,
         R"({"status":"success","message":"VELQ API Works","data":{"app_name":"VELQ","app_version":"0.0.3"}})"},
        {"GET", "/query", test_key, 200, R"({"status":"error","message":"'sql' is required parameter","data":{}})"},
        {"GET", "/nowhere", test_key, 404, R"({"status":"error","message":"Action not found","data":{}})"},
        {"PUT", "/query", test_key, 405, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, std::string>> headers;
        if (c.key) headers.emplace_back("Authorization", std::string("Bearer ") + c.key);
        auto response = request(server.port(), c.method, c.target, headers, "", std::chrono::seconds(10));
        ASSERT_TRUE(response) << c.method << " " << c.target << " waited for the busy worker";
        EXPECT_EQ(response->status, c.status) << c.target;
        EXPECT_EQ(response->body, c.body) << c.target;
    }
    EXPECT_EQ(busy.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    server.process().stop();
}

}  // namespace
}  // namespace velq::test
