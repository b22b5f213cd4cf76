// The log queue: lines whole and in order, drops counted and reported where they
// happened, flush, the last words past the limits, and the writer's timed tasks.

#include "platform/log/line_queue.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/pipe.hpp"

namespace velq::log {
namespace {

using test::Pipe;
using test::whole_lines;
using namespace std::chrono_literals;

// About a million lines and 1 GiB, the line limit first and the byte limit second. The tests that
// use it stay far below both, so nothing may be dropped there.
constexpr LineQueue::Limits roomy{1 << 20, std::size_t{1} << 30};

// "log: N lines dropped ..." with its time stamp; N, or -1 when `line` is not one.
long dropped_count(const std::string& line) {
    // Static, so the pattern is compiled once, not on each call.
    static const std::regex shape(
        R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} log: (\d+) lines? dropped while standard error was not keeping up)");
    std::smatch match;
    // The whole line has to match, so a count with anything before or after it yields -1. The
    // optional s in the pattern lets "1 line dropped" through as well.
    return std::regex_match(line, match, shape) ? std::stol(match[1]) : -1;
}

TEST(LineQueue, LinesFromManyThreadsComeWholeAndInTheirOrder) {
    Pipe pipe;
    ASSERT_TRUE(pipe.ok());
    std::string text;
    // A pipe holds a limited amount, so it must be drained while the lines are pushed; with nobody
    // reading, the writer would stall and the flush below would time out.
    std::thread reader([&] { text = pipe.read_to_end(); });
    constexpr int threads = 4, lines = 2000;
    {
        // The queue lives in a block of its own so that it is gone before the write end it uses is
        // closed.
        LineQueue queue(pipe.write_fd(), roomy);
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t)
            writers.emplace_back([&queue, t] {
                for (int i = 0; i < lines; ++i) {
                    // Some lines are longer than a pipe takes in one piece.
                    std::size_t length = i % 100 == 0 ? 9000 : static_cast<std::size_t>(i * 37 % 700);
                    // Each line names its thread and number and is padded with that thread's
                    // letter, so two lines mixed together show up as a wrong payload.
                    queue.push(std::to_string(t) + " " + std::to_string(i) + " " +
                               std::string(length, static_cast<char>('a' + t)) + "\n");
                }
            });
        for (auto& writer : writers) writer.join();
        EXPECT_TRUE(queue.flush(60s));
    }
    // Closing has to come before the join: the reader finishes at end of file, which a pipe
    // reports only once its write end is closed.
    pipe.close_write();
    reader.join();

    // next[t] is the number expected next from thread t. Lines of different threads may interleave
    // freely, but within one thread a lost, repeated or swapped line breaks the count.
    std::vector<int> next(threads, 0);
    for (const std::string& line : whole_lines(text)) {
        std::size_t first = line.find(' '), second = line.find(' ', first + 1);
        // This also catches a line without any space: first is then npos, first + 1 wraps to 0,
        // and the second search fails too.
        ASSERT_NE(second, std::string::npos) << line.substr(0, 80);
        int t = std::stoi(line.substr(0, first));
        int i = std::stoi(line.substr(first + 1, second - first - 1));
        ASSERT_TRUE(t >= 0 && t < threads) << line.substr(0, 80);
        EXPECT_EQ(i, next[t]++) << "thread " << t;
        std::string payload = line.substr(second + 1);
        // The length is worked out again from i by the rule used when pushing: i = 20 gives 740 %
        // 700 = 40 letters, and i = 100 gives 9000.
        EXPECT_EQ(payload, std::string(i % 100 == 0 ? 9000 : static_cast<std::size_t>(i * 37 % 700), static_cast<char>('a' + t)));
    }
    // The loop above cannot notice lines missing at the end of a thread's sequence; this does.
    for (int t = 0; t < threads; ++t) EXPECT_EQ(next[t], lines) << "thread " << t;
    EXPECT_TRUE(text.ends_with("\n"));
}

// One way of running out of room. The limits are chosen so that one of the two is reached long
// before the other.
struct DropCase {
    const char* name;
    LineQueue::Limits limits;
    std::size_t line_length;  // with its newline
    std::size_t fewest_kept;  // what the limits keep at the least
};

class FullQueue : public ::testing::TestWithParam<DropCase> {};

// A blocked descriptor: the writer holds a batch, the queue fills, the rest is
// dropped; once the descriptor drains, the lines kept are a prefix of those pushed
// and the count of the others follows them, then lines pushed after that.
TEST_P(FullQueue, DropsCountsAndSaysHowManyWhereTheyWere) {
    const DropCase& c = GetParam();
    Pipe pipe;
    ASSERT_TRUE(pipe.ok());
    pipe.make_small();
    const std::size_t filler = pipe.fill();
    constexpr std::size_t pushed = 200;
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < pushed; ++i) {
        std::string line = "line " + std::to_string(i) + " ";
        line.resize(c.line_length - 1, 'x');
        lines.push_back(line);
    }

    LineQueue queue(pipe.write_fd(), c.limits);
    // The writer takes a first line and is stuck writing it before the others come:
    // one that woke up only while they were pushed would make room part-way.
    queue.push("first\n");
    for (auto deadline = std::chrono::steady_clock::now() + 60s; queue.waiting() != 0;) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the writer never took the first line";
        std::this_thread::sleep_for(1ms);
    }
    for (const std::string& line : lines) queue.push(line + "\n");
    EXPECT_FALSE(queue.flush(10ms));  // the writer is stuck

    std::string text;
    ASSERT_TRUE(pipe.read_until(text, [](const std::string& t) { return t.find(" dropped while ") != std::string::npos; }))
        << text.substr(0, 200);
    queue.push("after the gap\n");
    ASSERT_TRUE(queue.flush(60s));
    ASSERT_TRUE(pipe.read_until(text, [](const std::string& t) { return t.ends_with("after the gap\n"); }))
        << "what came after the filler:\n" << text.substr(filler);

    ASSERT_EQ(text.substr(0, filler), std::string(filler, '#'));
    std::vector<std::string> got = whole_lines(text.substr(filler));
    ASSERT_GE(got.size(), 3u);
    ASSERT_EQ(got.front(), "first");
    got.erase(got.begin());
    const std::size_t kept = got.size() - 2;
    EXPECT_GE(kept, c.fewest_kept);
    EXPECT_LT(kept, pushed);
    for (std::size_t i = 0; i < kept; ++i) ASSERT_EQ(got[i], lines[i]) << i;
    EXPECT_EQ(dropped_count(got[kept]), static_cast<long>(pushed - kept)) << got[kept];
    EXPECT_EQ(got.back(), "after the gap");
}

// ByLines stops at 8 lines, as 200 lines of 20 bytes come to just 4000 bytes. ByBytes stops at 400
// bytes, which is 4 lines of 100, far from its limit of 1000 lines.
INSTANTIATE_TEST_SUITE_P(Limits, FullQueue,
                         ::testing::Values(DropCase{"ByLines", {8, 1 << 20}, 20, 8},
                                           DropCase{"ByBytes", {1000, 400}, 100, 4}),
                         [](const auto& info) { return info.param.name; });

TEST(LineQueue, LineLongerThanTheByteLimitIsTakenWhenNothingWaits) {
    Pipe pipe;
    ASSERT_TRUE(pipe.ok());
    LineQueue queue(pipe.write_fd(), {10, 100});
    const std::string line(5000, 'L');
    queue.push(line + "\n");
    // Flushing before anything is read works because this pipe keeps its normal size, which has
    // room for the 5001 bytes.
    ASSERT_TRUE(queue.flush(60s));
    std::string text;
    ASSERT_TRUE(pipe.read_until(text, [&](const std::string& t) { return t.size() >= line.size() + 1; }));
    EXPECT_EQ(text, line + "\n");
}

TEST(LineQueue, LastWordsGoPastTheLimitsAfterTheCount) {
    Pipe pipe;
    ASSERT_TRUE(pipe.ok());
    pipe.make_small();
    const std::size_t filler = pipe.fill();
    LineQueue queue(pipe.write_fd(), {4, 1 << 20});
    for (int i = 0; i < 50; ++i) queue.push("line " + std::to_string(i) + "\n");
    // The queue is over its limit of 4 lines by now, so an ordinary push would be dropped. This
    // line must still get through, behind the count of those dropped before it.
    queue.push_always("last words\n");

    std::string text;
    ASSERT_TRUE(pipe.read_until(text, [](const std::string& t) { return t.ends_with("last words\n"); }));
    EXPECT_TRUE(queue.flush(60s));
    std::vector<std::string> got = whole_lines(text.substr(filler));
    ASSERT_GE(got.size(), 2u);
    const std::size_t kept = got.size() - 2;
    for (std::size_t i = 0; i < kept; ++i) EXPECT_EQ(got[i], "line " + std::to_string(i));
    EXPECT_EQ(dropped_count(got[kept]), static_cast<long>(50 - kept)) << got[kept];
    EXPECT_EQ(got.back(), "last words");
}

TEST(LineQueue, FlushReturnsOnceTheLinesAreWritten) {
    Pipe pipe;
    ASSERT_TRUE(pipe.ok());
    LineQueue queue(pipe.write_fd(), roomy);
    std::string expected;
    for (int i = 0; i < 100; ++i) {
        std::string line = "flushed " + std::to_string(i) + "\n";
        queue.push(line);
        expected += line;
    }
    ASSERT_TRUE(queue.flush(60s));
    // Already in the pipe: no waiting for more.
    std::string text;
    // A wait of 0 ms makes the loop end as soon as the pipe is empty, so a line that flush
    // returned too early for would be missing from the text. The 1090 bytes fit in the pipe
    // without a reader.
    while (pipe.read_some(text, 0ms)) {
    }
    EXPECT_EQ(text, expected);
}

TEST(LineQueue, FlushGivesUpWhenTheDescriptorIsStuck) {
    Pipe pipe;
    ASSERT_TRUE(pipe.ok());
    pipe.make_small();
    const std::size_t filler = pipe.fill();
    LineQueue queue(pipe.write_fd(), roomy);
    queue.push("stuck\n");
    // Giving up ends just the wait: the line stays queued, as the rest of the test shows.
    EXPECT_FALSE(queue.flush(50ms));
    // Drained, the line goes out after all.
    std::string text;
    // 6 is the length of "stuck\n".
    ASSERT_TRUE(pipe.read_until(text, [&](const std::string& t) { return t.size() >= filler + 6; }));
    EXPECT_TRUE(queue.flush(60s));
    EXPECT_EQ(text.substr(filler), "stuck\n");
}

TEST(LineQueue, TasksRunOnTheWriterInTheirTimeOrder) {
    Pipe pipe;
    ASSERT_TRUE(pipe.ok());
    LineQueue queue(pipe.write_fd(), roomy);
    queue.push("at once\n");
    auto now = LineQueue::Clock::now();
    // The later task is handed over first, so running tasks in the order they were added would
    // fail. Both times count from the same now, which keeps them 100 ms apart. The tasks push to
    // the queue they run on, so that has to work from the writer too.
    queue.at(now + 200ms, [&] { queue.push("second\n"); });
    queue.at(now + 100ms, [&] { queue.push("first\n"); });
    std::string text;
    ASSERT_TRUE(pipe.read_until(text, [](const std::string& t) { return t.find("second\n") != std::string::npos; }));
    EXPECT_EQ(text, "at once\nfirst\nsecond\n");
}

}  // namespace
}  // namespace velq::log
