// Faults from clients that hold connections: headers sent one byte at a time by
// many connections at once, and a thousand kept-alive connections held together.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <iostream>
#include <memory>
#include <vector>

#include "support/process_stats.hpp"
#include "support/velq_server.hpp"

namespace velq::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string health_request = "GET /health HTTP/1.1\r\nHost: x\r\n\r\n";
const std::string health_body = R"({"alive": true})";

// Raises this process's descriptor limit, which the velq it forks inherits.
// The limit reached afterwards.
rlim_t raise_open_file_limit(rlim_t wanted) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur < wanted) {
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur;
}

// True when the peer has closed (or reset) the connection; false while it is open.
bool peer_closed(int fd) {
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, 0) <= 0) return false;
    char byte;
    return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

// A socket that connects and then only ever dribbles bytes.
class Dribbler {
public:
    explicit Dribbler(int port) : fd_(connect_loopback(port)) {}
    ~Dribbler() {
        if (fd_ >= 0) ::close(fd_);
    }
    Dribbler(const Dribbler&) = delete;
    Dribbler& operator=(const Dribbler&) = delete;

    bool connected() const { return fd_ >= 0; }

    // Sends the next byte of a request whose headers never end; false once the
    // server has cut the connection.
    bool dribble() {
        if (!cut_ && (peer_closed(fd_) || !send_next_byte())) cut_ = true;
        return !cut_;
    }

private:
    bool send_next_byte() {
        static const std::string start = "GET /health HTTP/1.1\r\nHost: x\r\nX-Slow: ";
        char byte = sent_ < start.size() ? start[sent_] : 'a';
        if (::send(fd_, &byte, 1, MSG_NOSIGNAL) != 1) return false;
        ++sent_;
        return true;
    }

    int fd_ = -1;
    std::size_t sent_ = 0;
    bool cut_ = false;
};

TEST(FaultSlowClients, HeadersDribbledByteByByteAreCutWhileHealthKeepsAnswering) {
    constexpr int attackers = 200;
    ASSERT_GE(raise_open_file_limit(1024), static_cast<rlim_t>(attackers + 64));
    VelqServer server;
    ASSERT_TRUE(server.started()) << server.process().log();

    std::vector<std::unique_ptr<Dribbler>> slow;
    for (int i = 0; i < attackers; ++i) {
        slow.push_back(std::make_unique<Dribbler>(server.port()));
        ASSERT_TRUE(slow.back()->connected()) << "connection " << i;
    }

    // Health checks run for as long as any attacker still holds its connection.
    std::atomic<bool> attack_over{false};
    auto checks = std::async(std::launch::async, [&] {
        std::pair<int, int> answered_failed{0, 0};
        while (!attack_over) {
            auto health = request(server.port(), "GET", "/health");
            bool ok = health && health->status == 200 && health->body == health_body;
            // Only what finished under attack counts.
            if (attack_over) break;
            (ok ? answered_failed.first : answered_failed.second)++;
            std::this_thread::sleep_for(50ms);
        }
        return answered_failed;
    });

    // A byte per connection every 100 ms: 20 bytes a second each, never a whole header.
    const auto deadline = Clock::now() + 8s;
    int open = attackers;
    long long bytes_sent = 0;
    while (open > 0 && Clock::now() < deadline) {
        open = 0;
        for (auto& client : slow)
            if (client->dribble()) {
                ++open;
                ++bytes_sent;
            }
        std::this_thread::sleep_for(100ms);
    }
    attack_over = true;
    auto [answered, failed] = checks.get();

    EXPECT_EQ(open, 0) << "connections still open after 8 s of dribbled headers";
    EXPECT_EQ(failed, 0) << "health checks that failed under attack";
    EXPECT_GE(answered, 3) << "health checks answered under attack";
    std::cout << "[ figures  ] " << attackers << " dribbling connections cut; " << bytes_sent
              << " bytes dribbled; " << answered << " health checks answered during the attack\n";
    RecordProperty("dribbling_connections", attackers);
    RecordProperty("health_checks_under_attack", answered);

    auto after = server.get("/health");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->body, health_body);
    EXPECT_TRUE(server.process().running());
}

TEST(FaultSlowClients, AThousandKeptAliveConnectionsAreHeldAtOnce) {
    constexpr int held = 1000;
    // The test's descriptors and the server's, which inherits the same limit.
    if (raise_open_file_limit(4096) < static_cast<rlim_t>(held + 128))
        GTEST_SKIP() << "the descriptor limit cannot be raised above " << held + 128;
    VelqServer server;
    ASSERT_TRUE(server.started()) << server.process().log();

    std::vector<std::unique_ptr<Connection>> connections;
    for (int i = 0; i < held; ++i) {
        connections.push_back(std::make_unique<Connection>(server.port()));
        ASSERT_TRUE(connections.back()->connected()) << "connection " << i;
        ASSERT_TRUE(connections.back()->send(health_request)) << "connection " << i;
    }
    // Every request is in before any answer is read: all of them are open together.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < held; ++i) {
            auto response = connections[static_cast<std::size_t>(i)]->read_response();
            ASSERT_TRUE(response) << "connection " << i << " in round " << round;
            ASSERT_EQ(response->body, health_body) << "connection " << i;
        }
        // Round two asks again on the same connections: none was dropped meanwhile.
        if (round == 0) {
            for (auto& connection : connections) ASSERT_TRUE(connection->send(health_request));
        }
    }

    auto newcomer = server.get("/health");
    ASSERT_TRUE(newcomer);
    EXPECT_EQ(newcomer->body, health_body);

    auto resident = resident_bytes(server.process().pid());
    ASSERT_TRUE(resident);
    if (!sanitized_build) {
        EXPECT_LT(*resident, 200 * mebibyte);
    }
    std::cout << "[ figures  ] " << held << " kept-alive connections held; server resident memory "
              << *resident / 1024 << " KiB\n";
    RecordProperty("connections_held", held);
    RecordProperty("resident_kib_with_connections_held", static_cast<int>(*resident / 1024));
    EXPECT_TRUE(server.process().running());
}

}  // namespace
}  // namespace velq::test
