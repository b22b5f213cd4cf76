// When a rate-limited line is due, and how many occurrences it stands for.

#include "platform/log/rate_window.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "platform/log/rate_limited_line.hpp"

namespace velq::log {
namespace {

using namespace std::chrono_literals;

// One call on the window, at_ms after the start. The expected value is how many occurrences the
// line to be written stands for, with 0 meaning that no line is due.
struct Step {
    int at_ms;
    bool settle;           // settle() at the interval's end rather than an occurrence
    std::uint64_t expected;
};

struct WindowCase {
    const char* name;
    std::vector<Step> steps;
};

// Names for the flag in Step, so that the tables below read as calls.
constexpr bool occur = false, settle = true;

class Window : public ::testing::TestWithParam<WindowCase> {};

TEST_P(Window, LinesStandForTheOccurrencesSinceTheLast) {
    // One window serves all steps of a case, so each result depends on the steps before it. The
    // times are computed and passed in, so nothing sleeps and edges such as 999 against 1000 ms
    // are exact.
    RateWindow window(1000ms);
    const auto start = RateWindow::Clock::now();
    for (const Step& step : GetParam().steps) {
        const auto now = start + std::chrono::milliseconds(step.at_ms);
        const std::uint64_t got = step.settle ? window.settle(now) : window.occur(now);
        EXPECT_EQ(got, step.expected) << (step.settle ? "settle" : "occur") << " at " << step.at_ms << " ms";
    }
}

// In the second case the line at 0 opens the interval, the occurrences at 10 and 999 are held,
// settling at 999 is too early, and settling at 1000 reports 2 and leaves nothing for a repeat. A
// settle that reports something opens a new interval, so after one at 1000 an occurrence at 1500
// is held until 2000. A settle with nothing held opens none: in the fifth case an occurrence at
// 1000 is written at once.
INSTANTIATE_TEST_SUITE_P(
    Steps, Window,
    ::testing::Values(
        WindowCase{"FirstIsWrittenAtOnce", {{0, occur, 1}}},
        WindowCase{"HeldWithinTheIntervalAndSettledAtItsEnd",
                   {{0, occur, 1}, {10, occur, 0}, {999, occur, 0}, {999, settle, 0}, {1000, settle, 2}, {1000, settle, 0}}},
        WindowCase{"SettlingStartsAnIntervalOfItsOwn",
                   {{0, occur, 1}, {500, occur, 0}, {1000, settle, 1}, {1500, occur, 0}, {1999, settle, 0}, {2000, settle, 1}}},
        WindowCase{"AnOccurrenceAfterTheIntervalTakesTheHeldOnes",
                   {{0, occur, 1}, {100, occur, 0}, {200, occur, 0}, {1200, occur, 3}, {2200, settle, 0}}},
        WindowCase{"QuietAfterALoneLineStartsAfresh", {{0, occur, 1}, {1000, settle, 0}, {1000, occur, 1}, {9000, occur, 1}}},
        WindowCase{"NothingToSettleBeforeAnything", {{0, settle, 0}, {5000, settle, 0}, {5000, occur, 1}}}),
    [](const auto& info) { return info.param.name; });

// The number passed in includes the occurrence being printed, so 42 reads as 41 more and 1 leaves
// the addition out.
TEST(RateLimitedText, CountsTheOthersOnlyWhenThereAreAny) {
    EXPECT_EQ(rate_limited_text("warned", 1), "warned");
    EXPECT_EQ(rate_limited_text("warned", 2), "warned (and 1 more since the last)");
    EXPECT_EQ(rate_limited_text("warned", 42), "warned (and 41 more since the last)");
}

}  // namespace
}  // namespace velq::log
