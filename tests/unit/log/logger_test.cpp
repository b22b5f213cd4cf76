// The process log on standard error: fatal and flush keep the lines before them
// first, and a standard error that takes nothing cannot hold the process.

#include "platform/log/logger.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "support/pipe.hpp"

namespace velq::log {
namespace {

constexpr const char* stamp = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";

class ProcessLog : public ::testing::Test {
protected:
    // Each death test starts a fresh process with a log of its own.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Standard error that takes nothing: a full pipe nobody reads.
void block_standard_error() {
    static test::Pipe pipe;
    pipe.make_small();
    pipe.fill();
    ::dup2(pipe.write_fd(), STDERR_FILENO);
}

TEST_F(ProcessLog, FatalWritesItsLineAfterTheEarlierOnesAndExitsWithOne) {
    EXPECT_EXIT(
        {
            print("before");
            print("ends in a newline\n");
            fatal("the end");
        },
        ::testing::ExitedWithCode(1),
        std::string("^") + stamp + "before\n" + stamp + "ends in a newline\n" + stamp + "the end\n$");
}

TEST_F(ProcessLog, FlushPutsTheLinesBeforeDirectWrites) {
    EXPECT_EXIT(
        {
            print("queued first");
            const bool flushed = flush();
            std::fputs(flushed ? "then written directly\n" : "flush timed out\n", stderr);
            std::fflush(stderr);
            std::_Exit(2);
        },
        ::testing::ExitedWithCode(2), std::string("^") + stamp + "queued first\nthen written directly\n$");
}

TEST_F(ProcessLog, FatalEndsEvenWhenStandardErrorTakesNothing) {
    EXPECT_EXIT(
        {
            block_standard_error();
            for (int i = 0; i < 10000; ++i) print("piling up");
            fatal("the end");
        },
        ::testing::ExitedWithCode(1), "");
}

TEST_F(ProcessLog, PrintNeverWaitsForStandardError) {
    EXPECT_EXIT(
        {
            block_standard_error();
            // Far more than the queue holds: the rest is dropped, not waited for.
            for (int i = 0; i < 100000; ++i) print("piling up");
            const bool flushed = flush(std::chrono::milliseconds(10));
            std::_Exit(flushed ? 4 : 3);
        },
        ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace velq::log
