// A rate-limited line through a real queue: the first as it is, the held-back
// ones in a line of their own when the interval ends, every occurrence counted.

#include "platform/log/rate_limited_line.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "platform/log/line_queue.hpp"
#include "support/pipe.hpp"

namespace velq::log {
namespace {

using namespace std::chrono_literals;

// How many occurrences a line of `text` stands for; 0 when it is no such line.
std::uint64_t stands_for(const std::string& line) {
    static const std::regex shape(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} warned( \(and (\d+) more since the last\))?)");
    std::smatch match;
    if (!std::regex_match(line, match, shape)) return 0;
    return match[1].matched ? std::stoull(match[2]) + 1 : 1;
}

TEST(RateLimitedLine, FirstAsItIsThenTheHeldBackCountedAtTheIntervalsEnd) {
    test::Pipe pipe;
    ASSERT_TRUE(pipe.ok());
    LineQueue queue(pipe.write_fd(), {4096, 1 << 20});
    RateLimitedLine line("warned", queue, 1s);
    constexpr std::uint64_t occurrences = 50;
    for (std::uint64_t i = 0; i < occurrences; ++i) line.print();

    // No further occurrence: the held-back ones get their line from the writer.
    std::string text;
    auto counted = [](const std::string& t) {
        std::uint64_t sum = 0;
        for (const std::string& l : test::whole_lines(t)) sum += stands_for(l);
        return sum;
    };
    ASSERT_TRUE(pipe.read_until(text, [&](const std::string& t) { return counted(t) >= occurrences; })) << text;
    EXPECT_EQ(counted(text), occurrences) << text;
    std::vector<std::string> lines = test::whole_lines(text);
    ASSERT_GE(lines.size(), 2u) << text;
    EXPECT_EQ(lines.front().substr(20), "warned");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return stands_for(l) > 1; })) << text;
    for (const std::string& l : lines) EXPECT_NE(stands_for(l), 0u) << l;
}

}  // namespace
}  // namespace velq::log
