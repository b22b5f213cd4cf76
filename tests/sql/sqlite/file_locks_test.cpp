// The in-process locks of one SQLite file: what each level keeps out, checked by
// many threads that take every level in turn and count who is inside.

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "platform/sql/sqlite/lock_hold.hpp"

namespace velq::sql::sqlite {
namespace {

struct Inside {
    std::atomic<int> shared{0}, writer{0}, exclusive{0};
    std::atomic<int> violations{0};
};

// Enters at `level`, checks that nobody is inside who should be kept out, leaves.
void visit(LockHold& hold, Level level, Inside& inside) {
    hold.raise(level);
    std::atomic<int>& mine = level == Level::shared ? inside.shared
                             : level == Level::writer ? inside.writer
                                                      : inside.exclusive;
    ++mine;
    for (int spin = 0; spin < 50; ++spin) {
        const int shared = inside.shared.load(), writer = inside.writer.load(), exclusive = inside.exclusive.load();
        const bool ok = level == Level::shared      ? exclusive == 0
                        : level == Level::writer    ? writer == 1 && exclusive == 0
                                                    : shared == 0 && writer == 0 && exclusive == 1;
        if (!ok) ++inside.violations;
        std::this_thread::yield();
    }
    --mine;
    hold.release();
}

TEST(FileLocks, EachLevelKeepsOutWhatItShould) {
    auto locks = std::make_shared<FileLocks>();
    Inside inside;
    constexpr int threads = 8, rounds = 300;
    std::latch start(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            LockHold hold(locks);
            start.arrive_and_wait();
            for (int r = 0; r < rounds; ++r) {
                // Mostly readers, as in real use, with every way up from shared.
                switch ((t + r) % 7) {
                    case 0:
                        visit(hold, Level::writer, inside);
                        break;
                    case 1:
                        visit(hold, Level::exclusive, inside);
                        break;
                    case 2:
                        hold.raise(Level::shared);
                        visit(hold, Level::exclusive, inside);
                        break;
                    case 3:
                        hold.raise(Level::writer);
                        visit(hold, Level::exclusive, inside);
                        break;
                    default:
                        visit(hold, Level::shared, inside);
                }
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(inside.violations.load(), 0);
}

TEST(FileLocks, ARaisedHoldIsLetGoOfWhenItEnds) {
    auto locks = std::make_shared<FileLocks>();
    {
        LockHold hold(locks);
        hold.raise(Level::exclusive);
        EXPECT_EQ(hold.level(), Level::exclusive);
    }
    // Everything is free again: a second hold gets every level at once.
    LockHold again(locks);
    again.raise(Level::shared);
    again.raise(Level::exclusive);
    EXPECT_EQ(again.level(), Level::exclusive);
    again.release();
    EXPECT_EQ(again.level(), Level::none);
}

}  // namespace
}  // namespace velq::sql::sqlite
