// The pool's acquire without blocking: callers that must wait are queued and
// served in order (each thread its share) by the connections given back; a new connection is made by
// work the caller runs where blocking is allowed, or in steps on the caller's
// thread when the driver can make it so.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/sql/pool.hpp"
#include "sql/sqlite/fake_driver.hpp"

namespace velq::sql::testing {
namespace {

using Reuse = Pool::Reuse;

// Work handed to run_blocking, kept until the test runs it.
struct HeldWork {
    std::vector<std::function<void()>> work;
    AsyncHooks hooks() {
        AsyncHooks hooks;
        hooks.run_blocking = [this](std::function<void()> job) { work.push_back(std::move(job)); };
        return hooks;
    }
    void run_all() {
        std::vector<std::function<void()>> now;
        now.swap(work);
        for (auto& job : now) job();
    }
};

// The caller's event loop for connections made in steps: work brought back to
// its thread and the waits on sockets, kept until the test runs them.
struct HeldLoop {
    HeldWork back;
    HeldWork waits;
    AsyncHooks hooks(HeldWork& blocking) {
        AsyncHooks hooks = blocking.hooks();
        hooks.come_back = [this](std::function<void()> then) { back.work.push_back(std::move(then)); };
        hooks.await_socket = [this](const SocketWait& wait, std::function<void()> then) {
            EXPECT_TRUE(wait);
            waits.work.push_back(std::move(then));
        };
        return hooks;
    }
};

class PoolAsyncTest : public ::testing::Test {
protected:
    FakeWorld world;
    HeldWork blocking;
    HeldLoop loop;
};

// Every acquire returns at once on this one thread; each waiter gets the
// connection given back next, first come first served.
TEST_F(PoolAsyncTest, WaitersAreServedInOrderWithoutAThreadBlocking) {
    Pool pool(std::make_unique<FakeDriver>(world), PoolOptions{1, 1});
    std::optional<Lease> first;
    pool.acquire_async(Reuse::allowed, blocking.hooks(), [&](Result<Lease> lease) {
        ASSERT_TRUE(lease);
        first.emplace(std::move(lease.value()));
    });
    blocking.run_all();  // the first connects
    ASSERT_TRUE(first);

    std::vector<int> served;
    std::vector<std::optional<Lease>> leases(3);
    for (int i = 0; i < 3; ++i) {
        pool.acquire_async(Reuse::allowed, blocking.hooks(), [&, i](Result<Lease> lease) {
            ASSERT_TRUE(lease);
            served.push_back(i);
            leases[i].emplace(std::move(lease.value()));
        });
    }
    EXPECT_EQ(pool.waiting_count(), 3u);
    EXPECT_TRUE(served.empty());

    first.reset();  // given back: the first waiter gets it
    EXPECT_EQ(served, (std::vector<int>{0}));
    leases[0].reset();
    EXPECT_EQ(served, (std::vector<int>{0, 1}));
    leases[1].reset();
    EXPECT_EQ(served, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(world.connect_calls, 1);  // one connection served them all
    EXPECT_EQ(pool.waiting_count(), 0u);
    EXPECT_TRUE(blocking.work.empty());
}

// With callers of two threads waiting, a connection given back goes to the
// thread holding fewer, even past an older waiter of the other: served strictly
// in order, one thread would come to hold them all while the other's callers
// queue and its processor idles. (Among threads holding as many, the oldest
// waiter goes first: the test above, all of one thread.)
TEST_F(PoolAsyncTest, WaitersOfTheThreadHoldingFewerConnectionsGoFirst) {
    Pool pool(std::make_unique<FakeDriver>(world), PoolOptions{2, 2});
    const int a = 0, b = 0;
    auto from = [&](const int& home) {
        AsyncHooks hooks = blocking.hooks();
        hooks.home = &home;
        return hooks;
    };
    std::vector<std::optional<Lease>> held_by_a(2);
    for (auto& lease : held_by_a) {
        pool.acquire_async(Reuse::allowed, from(a), [&](Result<Lease> got) { lease.emplace(std::move(got.value())); });
    }
    blocking.run_all();

    std::vector<std::string> served;
    std::vector<std::optional<Lease>> leases(3);
    const std::vector<std::pair<std::string, const int*>> waiters{{"a1", &a}, {"b1", &b}, {"a2", &a}};
    for (std::size_t i = 0; i < waiters.size(); ++i) {
        pool.acquire_async(Reuse::allowed, from(*waiters[i].second), [&, i](Result<Lease> got) {
            ASSERT_TRUE(got);
            served.push_back(waiters[i].first);
            leases[i].emplace(std::move(got.value()));
        });
    }
    ASSERT_EQ(pool.waiting_count(), 3u);

    held_by_a[0].reset();  // a holds one, b none: b's waiter, though a1 came first
    EXPECT_EQ(served, (std::vector<std::string>{"b1"}));
    held_by_a[1].reset();  // a holds none, b one
    EXPECT_EQ(served, (std::vector<std::string>{"b1", "a1"}));
    leases[1].reset();  // only a waits
    EXPECT_EQ(served, (std::vector<std::string>{"b1", "a1", "a2"}));

    EXPECT_EQ(pool.waiting_count(), 0u);
    EXPECT_EQ(world.connect_calls, 2);
}

// A free slot is filled by work run where blocking is allowed; until it has run,
// the slot counts as taken.
TEST_F(PoolAsyncTest, ANewConnectionIsMadeByTheBlockingWork) {
    Pool pool(std::make_unique<FakeDriver>(world), PoolOptions{1, 1});
    std::optional<Lease> got;
    pool.acquire_async(Reuse::allowed, blocking.hooks(), [&](Result<Lease> lease) {
        ASSERT_TRUE(lease);
        got.emplace(std::move(lease.value()));
    });
    EXPECT_FALSE(got);
    EXPECT_EQ(world.connect_calls, 0);
    EXPECT_EQ(pool.open_count(), 1u);
    ASSERT_EQ(blocking.work.size(), 1u);
    blocking.run_all();
    ASSERT_TRUE(got);
    EXPECT_EQ(connection_id(*got), 1);
}

// A failed connect reports its error and frees the slot, which the next waiter
// then takes for a connect of its own.
TEST_F(PoolAsyncTest, AFailedConnectPassesTheSlotToTheNextWaiter) {
    Pool pool(std::make_unique<FakeDriver>(world), PoolOptions{1, 1});
    world.failing_connects = 1;
    std::vector<std::string> outcomes;
    std::vector<std::optional<Lease>> leases(2);
    for (int i = 0; i < 2; ++i) {
        pool.acquire_async(Reuse::allowed, blocking.hooks(), [&, i](Result<Lease> lease) {
            outcomes.push_back(lease ? "lease" : lease.error().message);
            if (lease) leases[i].emplace(std::move(lease.value()));
        });
    }
    EXPECT_EQ(pool.waiting_count(), 1u);
    blocking.run_all();  // the first connect fails; the second waiter's connect is queued
    blocking.run_all();
    EXPECT_EQ(outcomes, (std::vector<std::string>{"connection refused", "lease"}));
    EXPECT_EQ(pool.open_count(), 1u);
    EXPECT_EQ(pool.waiting_count(), 0u);
}

// An idle connection that fails its check is dropped and the waiter connects.
TEST_F(PoolAsyncTest, AnUnusableIdleConnectionIsReplaced) {
    Pool pool(std::make_unique<FakeDriver>(world), PoolOptions{1, 1});
    {
        std::optional<Lease> first;
        pool.acquire_async(Reuse::allowed, blocking.hooks(),
                           [&](Result<Lease> lease) { first.emplace(std::move(lease.value())); });
        blocking.run_all();
    }
    world.unusable.insert(1);
    std::optional<Lease> second;
    pool.acquire_async(Reuse::allowed, blocking.hooks(),
                       [&](Result<Lease> lease) { second.emplace(std::move(lease.value())); });
    blocking.run_all();
    ASSERT_TRUE(second);
    EXPECT_EQ(connection_id(*second), 2);
    EXPECT_EQ(pool.open_count(), 1u);
}

// A driver that connects in steps is driven on the caller's thread, through its
// hooks: nothing runs where blocking is allowed.
TEST_F(PoolAsyncTest, ANewConnectionIsMadeInStepsOnTheCallersThread) {
    world.connects_in_steps = true;
    Pool pool(std::make_unique<FakeDriver>(world), PoolOptions{1, 1});
    std::optional<Lease> got;
    pool.acquire_async(Reuse::allowed, loop.hooks(blocking), [&](Result<Lease> lease) {
        ASSERT_TRUE(lease);
        got.emplace(std::move(lease.value()));
    });
    EXPECT_EQ(pool.open_count(), 1u);  // the slot is taken while it connects
    ASSERT_EQ(loop.back.work.size(), 1u);
    loop.back.run_all();  // on the caller's thread: the first step waits
    EXPECT_FALSE(got);
    EXPECT_EQ(world.connect_calls, 0);
    ASSERT_EQ(loop.waits.work.size(), 1u);
    loop.waits.run_all();
    ASSERT_TRUE(got);
    EXPECT_EQ(connection_id(*got), 1);
    EXPECT_TRUE(blocking.work.empty());
}

// A connect in steps that fails frees the slot for the next waiter, which then
// connects in steps too.
TEST_F(PoolAsyncTest, AFailedConnectInStepsPassesTheSlotOn) {
    world.connects_in_steps = true;
    world.failing_connects = 1;
    Pool pool(std::make_unique<FakeDriver>(world), PoolOptions{1, 1});
    std::vector<std::string> outcomes;
    std::vector<std::optional<Lease>> leases(2);
    for (int i = 0; i < 2; ++i) {
        pool.acquire_async(Reuse::allowed, loop.hooks(blocking), [&, i](Result<Lease> lease) {
            outcomes.push_back(lease ? "lease" : lease.error().message);
            if (lease) leases[i].emplace(std::move(lease.value()));
        });
    }
    EXPECT_EQ(pool.waiting_count(), 1u);
    for (int round = 0; round < 2; ++round) {
        loop.back.run_all();
        loop.waits.run_all();
    }
    EXPECT_EQ(outcomes, (std::vector<std::string>{"connection refused", "lease"}));
    EXPECT_EQ(pool.open_count(), 1u);
    EXPECT_EQ(pool.waiting_count(), 0u);
    EXPECT_TRUE(blocking.work.empty());
}

// A caller that lends no event loop gets its connection from the blocking work,
// whatever the driver can do.
TEST_F(PoolAsyncTest, WithoutAnEventLoopTheConnectBlocksElsewhere) {
    world.connects_in_steps = true;
    Pool pool(std::make_unique<FakeDriver>(world), PoolOptions{1, 1});
    std::optional<Lease> got;
    pool.acquire_async(Reuse::allowed, blocking.hooks(),
                       [&](Result<Lease> lease) { got.emplace(std::move(lease.value())); });
    ASSERT_EQ(blocking.work.size(), 1u);
    blocking.run_all();
    ASSERT_TRUE(got);
    EXPECT_EQ(connection_id(*got), 1);
}

}  // namespace
}  // namespace velq::sql::testing
