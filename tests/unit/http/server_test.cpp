// The server with a router of our own: failing handlers, and blocking handlers
// that must not hold up the network threads.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/http/server.hpp"
#include "platform/log/logger.hpp"
#include "support/http_client.hpp"
#include "support/pipe.hpp"
#include "support/test_servers.hpp"
#include "support/velq_process.hpp"

namespace velq::http {
namespace {

using namespace std::chrono_literals;
using test::request;

// Where the deferred handlers of /wait stop until the test lets them go. Closed
// again before every test, so a repeated run (--gtest_repeat) waits as the first did.
class Gate {
public:
    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Called by a handler: waits until the gate opens.
    void pass() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        --waiting_;
    }
    // Whether `count` handlers wait at the gate within `limit`.
    bool wait_for_waiting(int count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return waiting_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int waiting_ = 0;
};

Gate gate;

// Standard error of this process goes into a pipe while the object lives, so
// that a test can read the log.
class CapturedLog {
public:
    CapturedLog() : saved_(::dup(STDERR_FILENO)) {
        log::flush();  // earlier lines still go where they were meant to
        ::dup2(pipe_.write_fd(), STDERR_FILENO);
    }
    ~CapturedLog() {
        log::flush();
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    // Waits until the log holds `part`; what it holds so far.
    std::string wait_for(const std::string& part) {
        pipe_.read_until(text_, [&](const std::string& text) { return text.find(part) != std::string::npos; }, 20s);
        return text_;
    }

private:
    test::Pipe pipe_;
    int saved_;
    std::string text_;
};

// Starts the server once per process: it serves until the process ends.
int server_port() {
    static const int port = [] {
        static Router router;
        static auto blocking = std::make_shared<Router>();
        router.handle("GET", "/throws", [](ResponseWriter&, Request&) { throw std::runtime_error("inline boom"); });
        router.handle("GET", "/ok", [](ResponseWriter& writer, Request&) { writer.write("ok"); });
        // Work that may block is handed to the workers.
        blocking->handle("GET", "/wait", [](ResponseWriter& writer, Request&) {
            writer.defer([](ResponseWriter& writer, Request&) {
                gate.pass();
                writer.write("released");
            });
        });
        blocking->handle("GET", "/deferred-throws", [](ResponseWriter& writer, Request&) {
            writer.defer([](ResponseWriter&, Request&) { throw std::runtime_error("deferred boom"); });
        });
        router.mount("/", {"GET"}, blocking);

        const int chosen = test::free_port();
        static ServerOptions options;
        options.host = "127.0.0.1";
        options.port = std::to_string(chosen);
        options.worker_threads = 2;
        std::thread([] { serve(options, router); }).detach();
        return chosen;
    }();
    return port;
}

class Server : public ::testing::Test {
protected:
    void SetUp() override {
        gate.close();
        port_ = server_port();
        ASSERT_TRUE(test::eventually([&] { return test::can_connect(port_); }, 20s)) << "the server did not start";
    }
    // Lets go of handlers a failed test left at the gate.
    void TearDown() override { gate.open(); }

    // A request that ends with its connection closed and no reply; the log line
    // about it names the handler's failure.
    void expect_closed_and_logged(const std::string& target, const std::string& failure) {
        CapturedLog log;
        test::Connection connection(port_);
        ASSERT_TRUE(connection.send("GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n"));
        EXPECT_FALSE(connection.read_response().has_value());  // closed without a reply
        const std::string text = log.wait_for(failure);
        EXPECT_NE(text.find("http: panic serving 127.0.0.1:"), std::string::npos) << text;
        EXPECT_NE(text.find(": " + failure + "\n"), std::string::npos) << text;
    }

    int port_ = 0;
};

TEST_F(Server, HandlerThatThrowsClosesOnlyItsConnection) {
    expect_closed_and_logged("/throws", "inline boom");
    auto next = request(port_, "GET", "/ok");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "ok");
}

TEST_F(Server, DeferredHandlerThatThrowsClosesOnlyItsConnection) {
    // Another connection waits on a worker meanwhile and still gets its reply.
    auto waiting = std::async(std::launch::async, [this] { return request(port_, "GET", "/wait"); });
    ASSERT_TRUE(gate.wait_for_waiting(1, 20s));
    expect_closed_and_logged("/deferred-throws", "deferred boom");

    auto next = request(port_, "GET", "/ok");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "ok");
    gate.open();
    auto released = waiting.get();
    ASSERT_TRUE(released);
    EXPECT_EQ(released->body, "released");
}

TEST_F(Server, InlineRoutesAnswerWhileWorkersAreBlocked) {
    // Both workers wait; the inline route and the router's own replies still answer.
    auto first = std::async(std::launch::async, [this] { return request(port_, "GET", "/wait"); });
    auto second = std::async(std::launch::async, [this] { return request(port_, "GET", "/wait"); });
    ASSERT_TRUE(gate.wait_for_waiting(2, 20s)) << "the workers did not take both requests";
    auto ok = request(port_, "GET", "/ok");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->body, "ok");
    auto not_allowed = request(port_, "POST", "/ok");
    ASSERT_TRUE(not_allowed);
    EXPECT_EQ(not_allowed->status, 405);
    gate.open();
    EXPECT_EQ(first.get()->body, "released");
    EXPECT_EQ(second.get()->body, "released");
}

}  // namespace
}  // namespace velq::http
