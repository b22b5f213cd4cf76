// The server with a router of our own: failing handlers, and blocking handlers
// that must not hold up the network threads.

#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <stdexcept>
#include <thread>

#include "platform/http/server.hpp"
#include "support/http_client.hpp"
#include "support/velq_process.hpp"

namespace velq::http {
namespace {

using test::request;

class Server : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static std::latch release{1};
        static Router router;
        static auto blocking = std::make_shared<Router>();
        router.handle("GET", "/throws", [](ResponseWriter&, Request&) { throw std::runtime_error("boom"); });
        router.handle("GET", "/ok", [](ResponseWriter& writer, Request&) { writer.write("ok"); });
        // Work that may block is handed to the workers.
        blocking->handle("GET", "/wait", [](ResponseWriter& writer, Request&) {
            writer.defer([](ResponseWriter& writer, Request&) {
                release.wait();
                writer.write("released");
            });
        });
        blocking->handle("GET", "/release", [](ResponseWriter& writer, Request&) {
            writer.defer([](ResponseWriter& writer, Request&) {
                release.count_down();
                writer.write("done");
            });
        });
        router.mount("/", {"GET"}, blocking);
        release_ = &release;

        port_ = test::free_port();
        static ServerOptions options;
        options.host = "127.0.0.1";
        options.port = std::to_string(port_);
        options.worker_threads = 2;
        // Serves until the test process ends.
        std::thread([] { serve(options, router); }).detach();
        for (int i = 0; i < 200 && !test::can_connect(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    static int port_;
    static std::latch* release_;
};
int Server::port_ = 0;
std::latch* Server::release_ = nullptr;

TEST_F(Server, HandlerThatThrowsClosesOnlyItsConnection) {
    test::Connection connection(port_);
    ASSERT_TRUE(connection.send("GET /throws HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_FALSE(connection.read_response().has_value());  // closed without a reply
    auto next = request(port_, "GET", "/ok");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "ok");
}

TEST_F(Server, InlineRoutesAnswerWhileWorkersAreBlocked) {
    // Both workers wait; the inline route and the router's own replies still answer.
    auto first = std::async(std::launch::async, [] { return request(port_, "GET", "/wait"); });
    auto second = std::async(std::launch::async, [] { return request(port_, "GET", "/wait"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto ok = request(port_, "GET", "/ok");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->body, "ok");
    auto not_allowed = request(port_, "POST", "/ok");
    ASSERT_TRUE(not_allowed);
    EXPECT_EQ(not_allowed->status, 405);
    release_->count_down();
    EXPECT_EQ(first.get()->body, "released");
    EXPECT_EQ(second.get()->body, "released");
}

}  // namespace
}  // namespace velq::http
