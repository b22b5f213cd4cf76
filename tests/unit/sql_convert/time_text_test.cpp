/*
 * Compares time_text with literal expected strings, first for whole seconds across years and
 * offsets, then for the fraction alone. Each TimePoint is filled by position: year, month, day,
 * hour, minute, second, nanoseconds, then the offset in seconds east of UTC.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sql/convert/time_text.hpp"

namespace velq::sql::convert {
namespace {

struct TimeCase {
    TimePoint time;
    std::string text;
};

TEST(TimeText, Rfc3339) {
    // Fields are printed as given, not normalised: hour 100 stays "100" and minute -5 becomes
    // "-05". Z needs an offset of exactly zero, so 30 seconds gives "+00:00". Minutes are cut
    // toward zero: -3659 gives "-01:00", not "-01:01".
    const std::vector<TimeCase> cases = {
        {{}, "0001-01-01T00:00:00Z"},
        {{0, 1, 1, 0, 0, 0, 0, 0}, "0000-01-01T00:00:00Z"},
        {{2024, 7, 15, 13, 45, 30, 0, 3600}, "2024-07-15T13:45:30+01:00"},
        {{2006, 1, 2, 15, 4, 5, 0, -7 * 3600}, "2006-01-02T15:04:05-07:00"},
        {{2006, 1, 2, 15, 4, 5, 0, 19800}, "2006-01-02T15:04:05+05:30"},
        {{2006, 1, 2, 15, 4, 5, 0, -(9 * 3600 + 30 * 60)}, "2006-01-02T15:04:05-09:30"},
        {{999, 12, 31, 23, 59, 59, 0, 0}, "0999-12-31T23:59:59Z"},
        {{9999, 12, 31, 23, 59, 59, 0, 0}, "9999-12-31T23:59:59Z"},
        {{10000, 1, 1, 0, 0, 0, 0, 0}, "10000-01-01T00:00:00Z"},
        {{12345, 1, 1, 0, 0, 0, 0, 0}, "12345-01-01T00:00:00Z"},
        {{2024, 1, 1, 100, 0, 0, 0, 0}, "2024-01-01T100:00:00Z"},
        {{2024, 1, 1, 0, -5, 0, 0, 0}, "2024-01-01T00:-05:00Z"},
        {{-1, 1, 1, 0, 0, 0, 0, 0}, "-0001-01-01T00:00:00Z"},
        // an offset with leftover seconds shows its whole minutes only
        {{2000, 1, 1, 0, 0, 0, 0, 30}, "2000-01-01T00:00:00+00:00"},
        {{2000, 1, 1, 0, 0, 0, 0, -(3600 + 59)}, "2000-01-01T00:00:00-01:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(time_text(c.time), c.text);
}

TEST(TimeText, FractionKeepsUpToNineDigitsWithoutTrailingZeros) {
    // Leading zeros carry the scale and must stay: 10 nanoseconds is ".00000001", eight digits,
    // because only the ninth, a zero, is dropped.
    const std::vector<std::pair<int, std::string>> cases = {
        {500'000'000, ".5"},
        {120'000'000, ".12"},
        {123'456'789, ".123456789"},
        {1, ".000000001"},
        {10, ".00000001"},
        {999'999'999, ".999999999"},
    };
    for (const auto& [nanos, fraction] : cases) {
        TimePoint t{2024, 2, 29, 23, 59, 59, nanos, 0};
        EXPECT_EQ(time_text(t), "2024-02-29T23:59:59" + fraction + "Z");
    }
}

}  // namespace
}  // namespace velq::sql::convert
