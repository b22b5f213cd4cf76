// The in-process locks of one SQLite file: what each level keeps out, checked by
// many threads that take every level in turn and count who is inside; and whom
// a quick try waits for.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/sql/sqlite/lock_hold.hpp"

namespace velq::sql::sqlite {
namespace {

struct Inside {
    std::atomic<int> shared{0}, writer{0}, exclusive{0};
    std::atomic<int> violations{0};
};

using Clock = FileLocks::Clock;

// Enters at `level`, checks that nobody is inside who should be kept out, leaves.
// A quick visitor waits a little at most and goes away when that is not enough.
void visit(LockHold& hold, Level level, Inside& inside, bool quick = false) {
    if (!quick) {
        hold.raise(level);
    } else if (!hold.raise_quickly(level, Clock::now() + std::chrono::microseconds(200))) {
        hold.release();
        return;
    }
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
                // Half the threads are quick tries; a quick try's hold ends quick
                // or goes on at an ordinary pace.
                const bool quick = t % 2 == 1;
                // Mostly readers, as in real use, with every way up from shared.
                switch ((t + r) % 7) {
                    case 0:
                        visit(hold, Level::writer, inside, quick);
                        break;
                    case 1:
                        visit(hold, Level::exclusive, inside, quick);
                        break;
                    case 2:
                        hold.raise(Level::shared);
                        visit(hold, Level::exclusive, inside, quick);
                        break;
                    case 3:
                        hold.raise(Level::writer);
                        visit(hold, Level::exclusive, inside);
                        break;
                    case 4:
                        if (quick && hold.raise_quickly(Level::shared, Clock::now() + std::chrono::microseconds(200))) {
                            hold.end_quick();
                        }
                        visit(hold, Level::shared, inside);
                        break;
                    default:
                        visit(hold, Level::shared, inside, quick);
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

// A quick try waits for a lock another quick try holds (it is let go of within
// about a millisecond), never for an ordinary holder, which may hold it for as
// long as a reply takes to read; and never past its deadline.
enum class Holder { quick, ordinary, quick_then_ordinary, quick_never_done };

struct QuickWaitCase {
    const char* name;
    Level held;
    Level wanted;
    Holder holder;
    bool gets_it;
};

const QuickWaitCase quick_wait_cases[] = {
    {"WriterBehindQuickReader", Level::shared, Level::exclusive, Holder::quick, true},
    {"ReaderBehindQuickWriterAlone", Level::exclusive, Level::shared, Holder::quick, true},
    {"WriterBehindQuickWriter", Level::writer, Level::writer, Holder::quick, true},
    {"WriterAloneBehindQuickWriter", Level::writer, Level::exclusive, Holder::quick, true},
    {"ReaderBesideWriterInWal", Level::writer, Level::shared, Holder::ordinary, true},
    {"WriterBehindOrdinaryReader", Level::shared, Level::exclusive, Holder::ordinary, false},
    {"ReaderBehindOrdinaryWriterAlone", Level::exclusive, Level::shared, Holder::ordinary, false},
    {"WriterBehindOrdinaryWriter", Level::writer, Level::writer, Holder::ordinary, false},
    {"WriterBehindReaderGoingOnAfterItsTry", Level::shared, Level::exclusive, Holder::quick_then_ordinary, false},
    {"ReaderBehindWriterGoingOnAfterItsTry", Level::exclusive, Level::shared, Holder::quick_then_ordinary, false},
    {"WriterBehindQuickReaderNotDoneInTime", Level::shared, Level::exclusive, Holder::quick_never_done, false},
    {"ReaderBehindQuickWriterNotDoneInTime", Level::exclusive, Level::shared, Holder::quick_never_done, false},
};

class QuickWait : public ::testing::TestWithParam<QuickWaitCase> {};

TEST_P(QuickWait, WaitsOnlyForQuickHolders) {
    const QuickWaitCase& c = GetParam();
    auto locks = std::make_shared<FileLocks>();
    // Both have used the file alone since it last changed: each takes just what it asks for.
    LockHold holder(locks, locks->changes());
    if (c.holder == Holder::ordinary) {
        holder.raise(c.held);
    } else {
        ASSERT_TRUE(holder.raise_quickly(c.held, Clock::now() + std::chrono::seconds(60)));
    }
    std::atomic<bool> waiting{false}, returned{false};
    std::thread other([&] {
        using std::chrono::milliseconds;
        while (!waiting.load()) std::this_thread::yield();
        if (c.holder == Holder::quick_never_done) {
            while (!returned.load()) std::this_thread::yield();
        } else {
            // Gives the quick raise time to start waiting (it must not need it)...
            std::this_thread::sleep_for(milliseconds(20));
            if (c.holder == Holder::quick_then_ordinary) holder.end_quick();
            // ...and one that waits where it should not a lock to get in the end.
            if (c.holder != Holder::quick) std::this_thread::sleep_for(milliseconds(300));
        }
        holder.release();
    });
    LockHold waiter(locks, locks->changes());
    // A deadline no test run reaches, but for a quick holder that is never done.
    const auto deadline = Clock::now() + (c.holder == Holder::quick_never_done ? std::chrono::milliseconds(100)
                                                                                : std::chrono::seconds(60));
    waiting = true;
    const bool got = waiter.raise_quickly(c.wanted, deadline);
    returned = true;
    other.join();
    EXPECT_EQ(got, c.gets_it);
    if (c.holder == Holder::quick_never_done) {
        EXPECT_GE(Clock::now(), deadline);
    }
    // What a raise that gave up took on the way is let go of with the hold.
    waiter.release();
    LockHold after(locks);
    after.raise(Level::exclusive);
    EXPECT_EQ(after.level(), Level::exclusive);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, QuickWait, ::testing::ValuesIn(quick_wait_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velq::sql::sqlite
