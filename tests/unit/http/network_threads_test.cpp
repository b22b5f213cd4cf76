// The network threads after the first: they wait until let run, then each runs
// its own context; never let run, they end without running any.

#include "platform/http/network_threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

namespace velq::http {
namespace {

namespace net = boost::asio;

TEST(NetworkThreads, EachRunsItsOwnContextOnceLetRun) {
    std::deque<net::io_context> contexts(4);
    std::mutex mutex;
    std::set<std::thread::id> ran_on;
    std::atomic<int> ran = 0;
    for (std::size_t i = 1; i < contexts.size(); ++i) {
        net::post(contexts[i], [&] {
            std::lock_guard lock(mutex);
            ran_on.insert(std::this_thread::get_id());
            ++ran;
        });
    }
    NetworkThreads network(contexts);
    ASSERT_EQ(network.start(), std::nullopt);
    // Started and holding their arenas, but nothing runs before run().
    EXPECT_EQ(ran.load(), 0);
    network.run();
    network.join();  // each context ends once its handler has run
    EXPECT_EQ(ran.load(), 3);
    EXPECT_EQ(ran_on.size(), 3u);
    EXPECT_EQ(ran_on.count(std::this_thread::get_id()), 0u);
}

TEST(NetworkThreads, NeverLetRunTheyEndWithoutRunningTheirContexts) {
    std::deque<net::io_context> contexts(3);
    std::atomic<int> ran = 0;
    // Work that would keep a running context busy for ever.
    auto keep = net::make_work_guard(contexts[1]);
    net::post(contexts[1], [&] { ++ran; });
    net::post(contexts[2], [&] { ++ran; });
    {
        NetworkThreads network(contexts);
        ASSERT_EQ(network.start(), std::nullopt);
    }  // as when the server cannot start after its network threads did
    EXPECT_EQ(ran.load(), 0);
}

TEST(NetworkThreads, OneContextNeedsNoThread) {
    std::deque<net::io_context> contexts(1);
    NetworkThreads network(contexts);
    EXPECT_EQ(network.start(), std::nullopt);
    network.run();
    network.join();
}

}  // namespace
}  // namespace velq::http
