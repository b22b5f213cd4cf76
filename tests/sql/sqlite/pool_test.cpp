/*
 * Checks the blocking acquire of the connection pool against a fake driver: which connection a
 * caller gets, when a slot is freed and when a connection is closed. The tests take leases, end
 * them by assignment or at the end of a block, then compare the pool's counts with what the
 * fixture's world recorded. Connection ids follow the order of successful connects from 1, so an
 * id tells a reused connection from a new one. Where a caller must block, it runs on its own
 * thread, and the test frees nothing until the pool counts it as waiting.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/sql/database.hpp"
#include "sql/sqlite/fake_driver.hpp"

namespace velq::sql::testing {
namespace {

using Reuse = Pool::Reuse;

class PoolTest : public ::testing::Test {
protected:
    std::unique_ptr<Pool> make_pool(PoolOptions options) {
        return std::make_unique<Pool>(std::make_unique<FakeDriver>(world), options);
    }
    Lease take(Pool& pool, Reuse reuse = Reuse::allowed) {
        Result<Lease> lease = pool.acquire(reuse);
        // An ASSERT would not compile in a function that returns a value, so a failed acquire is
        // recorded here and the test goes on with an empty lease.
        EXPECT_TRUE(lease.ok()) << (lease.ok() ? "" : lease.error().message);
        return lease.ok() ? std::move(lease.value()) : Lease{};
    }

    // Outlives the pools, which are locals of the test bodies, so connections closed as a test
    // ends can still be recorded here.
    FakeWorld world;
};

// Returns once `count` callers of acquire() wait inside the pool for a connection.
void wait_for_waiters(const Pool& pool, std::size_t count) {
    while (pool.waiting_count() < count) std::this_thread::yield();
}

TEST_F(PoolTest, ReusesAnIdleConnection) {
    auto pool = make_pool({2, 2});
    Connection* first = nullptr;
    {
        Lease lease = take(*pool);
        // Kept only to compare addresses; the lease ends with the block, which puts the connection
        // back as idle.
        first = &*lease;
    }
    EXPECT_EQ(pool->idle_count(), 1u);

    Lease again = take(*pool);
    EXPECT_EQ(&*again, first);
    EXPECT_EQ(world.connects, 1);
    EXPECT_EQ(pool->idle_count(), 0u);
    EXPECT_EQ(pool->open_count(), 1u);
}

TEST_F(PoolTest, ThirdAcquireWaitsForARelease) {
    auto pool = make_pool({2, 2});
    Lease a = take(*pool);
    Lease b = take(*pool);
    Connection* released = &*a;

    std::promise<Connection*> third;
    std::future<Connection*> got = third.get_future();
    std::thread waiter([&] {
        Result<Lease> lease = pool->acquire(Reuse::allowed);
        // Sent while the lease is still held. The lease ends as the lambda returns, so this
        // connection goes back open, and with b's that makes the two counted at the end.
        third.set_value(lease.ok() ? &*lease.value() : nullptr);
    });

    // Without this the release below could come first, and the thread would find an idle
    // connection without ever having waited.
    wait_for_waiters(*pool, 1);
    EXPECT_NE(got.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(world.connect_calls, 2);
    a = Lease{};
    EXPECT_EQ(got.get(), released);
    waiter.join();

    EXPECT_EQ(world.connect_calls, 2);
    EXPECT_EQ(pool->open_count(), 2u);
}

TEST_F(PoolTest, BrokenLeaseFreesItsSlotForAWaiter) {
    auto pool = make_pool({1, 1});
    Lease a = take(*pool);

    std::promise<int> waited;
    std::thread waiter([&] {
        Result<Lease> lease = pool->acquire(Reuse::allowed);
        waited.set_value(lease.ok() ? connection_id(lease.value()) : -1);
    });
    wait_for_waiters(*pool, 1);
    // Must come before the lease ends, since the mark decides whether the connection is closed or
    // kept.
    a.mark_broken();
    a = Lease{};
    EXPECT_EQ(waited.get_future().get(), 2);  // a new connection, not the broken one
    waiter.join();

    EXPECT_EQ(world.closed, 1);  // the broken one; the waiter's went back to the idle list
    EXPECT_EQ(pool->open_count(), 1u);
}

TEST_F(PoolTest, FreshOnlyConnectsEvenWithAnIdleConnection) {
    auto pool = make_pool({2, 2});
    { Lease lease = take(*pool); }
    // Connection 1 is idle but still counts as open, so one of the two slots is free and the new
    // connection fits without closing anything.
    Lease fresh = take(*pool, Reuse::fresh_only);
    EXPECT_EQ(connection_id(fresh), 2);
    EXPECT_EQ(pool->idle_count(), 1u);
}

TEST_F(PoolTest, FreshOnlyRetiresAnIdleConnectionWhenAllSlotsAreTaken) {
    auto pool = make_pool({2, 2});
    {
        Lease a = take(*pool);
        Lease b = take(*pool);
    }
    ASSERT_EQ(pool->idle_count(), 2u);

    // Two idle connections fill both slots, so one is closed to make room: 3 connects less 1
    // closed leaves 2 open, of which 1 is idle.
    Lease fresh = take(*pool, Reuse::fresh_only);
    EXPECT_EQ(connection_id(fresh), 3);
    EXPECT_EQ(world.closed, 1);
    EXPECT_EQ(pool->open_count(), 2u);
    EXPECT_EQ(pool->idle_count(), 1u);
}

TEST_F(PoolTest, ClosesReturnedConnectionsBeyondMaxIdle) {
    auto pool = make_pool({4, 1});
    {
        Lease a = take(*pool);
        Lease b = take(*pool);
        Lease c = take(*pool);
    }
    // Three come back and only one may stay idle. The other two are closed and give up their
    // slots, so the open count falls from 3 to 1.
    EXPECT_EQ(pool->idle_count(), 1u);
    EXPECT_EQ(pool->open_count(), 1u);
    EXPECT_EQ(world.closed, 2);
}

TEST_F(PoolTest, AQuietPoolKeepsOnlyItsMostRecentIdleConnections) {
    auto pool = make_pool({.max_open = 5, .max_idle = 5, .quiet_idle = 2});
    std::vector<Lease> leases;
    for (int i = 0; i < 5; ++i) leases.push_back(take(*pool));
    Connection* last_returned = &*leases[4];
    for (Lease& lease : leases) lease = Lease{};  // given back in order: the fifth is the most recent
    ASSERT_EQ(pool->idle_count(), 5u);

    EXPECT_FALSE(pool->release_idle_memory()) << "connections came back since the last look";
    EXPECT_EQ(pool->idle_count(), 5u);
    // One take and return between two looks is enough activity for the next look to keep
    // everything.
    Lease busy = take(*pool);
    busy = Lease{};
    EXPECT_FALSE(pool->release_idle_memory());

    // The first look with no traffic since the one before: 5 idle less the 2 allowed when quiet
    // makes 3 closed.
    EXPECT_TRUE(pool->release_idle_memory());
    EXPECT_EQ(pool->idle_count(), 2u);
    EXPECT_EQ(pool->open_count(), 2u);
    EXPECT_EQ(world.closed, 3);
    // The kept connections are still reused, most recent first, and freed slots open anew.
    Lease again = take(*pool);
    EXPECT_EQ(&*again, last_returned);
    std::vector<Lease> more;
    // With the lease above this makes five: two on the kept connections and three on new ones, so
    // connects go from 5 to 8.
    for (int i = 0; i < 4; ++i) more.push_back(take(*pool));
    EXPECT_EQ(pool->open_count(), 5u);
    EXPECT_EQ(world.connects, 8);
}

TEST_F(PoolTest, AQuietPoolWithALeaseOutKeepsEverything) {
    auto pool = make_pool({.max_open = 4, .max_idle = 4, .quiet_idle = 1});
    Lease a = take(*pool);
    Lease b = take(*pool);
    Lease c = take(*pool);
    b = Lease{};
    c = Lease{};
    // The result is ignored: b and c have just come back, so this look only starts the quiet
    // period. The next one sees no traffic, yet keeps both idle connections, though quiet_idle is
    // 1, because a is still out.
    pool->release_idle_memory();
    EXPECT_FALSE(pool->release_idle_memory());
    EXPECT_EQ(pool->idle_count(), 2u);
    EXPECT_EQ(world.closed, 0);
}

TEST_F(PoolTest, DropsAnUnusableIdleConnection) {
    auto pool = make_pool({2, 2});
    {
        // Locals end in reverse order, so b (connection 2) goes back first and a (connection 1)
        // last.
        Lease a = take(*pool);
        Lease b = take(*pool);
    }
    world.unusable = {1};  // the one handed out next (the last returned)

    Lease lease = take(*pool);
    EXPECT_EQ(connection_id(lease), 2);
    EXPECT_EQ(world.closed, 1);

    // Connection 2 is the only one left, so once it fails its check nothing can be reused and the
    // pool connects anew as 3.
    world.unusable = {1, 2};
    lease = Lease{};
    Lease renewed = take(*pool);
    EXPECT_EQ(connection_id(renewed), 3);
    EXPECT_EQ(pool->open_count(), 1u);
}

TEST_F(PoolTest, ResetsEveryConnectionItGetsBackButNotABrokenOne) {
    auto pool = make_pool({2, 2});
    {
        Lease a = take(*pool);
        Lease b = take(*pool);
        b.mark_broken();
    }
    // Connection 2 was marked broken and is missing here; connection 1 is added once for each time
    // it comes back.
    EXPECT_EQ(world.resets_on, (std::vector<int>{1}));
    Lease again = take(*pool);
    EXPECT_EQ(connection_id(again), 1);
    again = Lease{};
    EXPECT_EQ(world.resets_on, (std::vector<int>{1, 1}));
}

TEST_F(PoolTest, ClosesAConnectionThatCannotBeReset) {
    auto pool = make_pool({1, 1});
    // The reset fails when the lease below ends, so the connection is closed instead of going
    // idle.
    world.unresettable = {1};
    { Lease lease = take(*pool); }
    EXPECT_EQ(world.closed, 1);
    EXPECT_EQ(pool->open_count(), 0u);
    EXPECT_EQ(pool->idle_count(), 0u);

    Lease next = take(*pool);  // would wait forever if the slot had leaked
    EXPECT_EQ(connection_id(next), 2);
}

TEST_F(PoolTest, FailedConnectReturnsTheErrorAndFreesTheSlot) {
    auto pool = make_pool({1, 1});
    world.failing_connects = 1;

    Result<Lease> failed = pool->acquire(Reuse::allowed);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, "connection refused");
    EXPECT_EQ(world.connect_calls, 1);  // the pool itself does not try again
    EXPECT_EQ(pool->open_count(), 0u);

    Lease lease = take(*pool);  // would wait forever if the slot had leaked
    // The failed attempt used up no id, so the first connection that succeeds is number 1.
    EXPECT_EQ(connection_id(lease), 1);
}

TEST_F(PoolTest, FailedConnectWakesTheNextWaiter) {
    auto pool = make_pool({1, 1});
    // Taken before the failure is set up, so that the failure is left for a waiter's connect.
    Lease a = take(*pool);
    world.failing_connects = 1;

    // Both wait; the slot that a broken lease frees goes to one of them, its
    // connect fails, and the slot must pass on to the other.
    std::vector<std::future<bool>> results;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i) {
        std::packaged_task<bool()> task([&] {
                // The lease is a temporary that ends within this statement, so the successful
                // waiter's connection goes back to the pool and is the one still open at the end.
                return pool->acquire(Reuse::allowed).ok();
        });
        // The future has to be taken before the task is moved into its thread.
        results.push_back(task.get_future());
        waiters.emplace_back(std::move(task));
    }
    wait_for_waiters(*pool, 2);
    a.mark_broken();
    a = Lease{};
    // Either waiter may be the one that fails, so only the difference is checked. If the slot were
    // lost after the failed connect, one of these calls would never return.
    const bool first = results[0].get();
    const bool second = results[1].get();
    for (std::thread& t : waiters) t.join();

    EXPECT_NE(first, second);  // one failed connect, one success
    EXPECT_EQ(pool->open_count(), 1u);
}

}  // namespace
}  // namespace velq::sql::testing
