/*
 * Checks the leap-year rule and the validity of whole dates, with year 0, negative years and
 * months or days just outside their range among the inputs.
 */
#include "platform/text/calendar.hpp"

#include <gtest/gtest.h>

namespace velq::text {
namespace {

// A year divisible by 4 is a leap year unless it is divisible by 100 but not by 400, so 2000 and 0
// pass and 1900 fails. In C++ -1 % 4 is -1, not 3, so remainders of negative years are only
// reliable when compared with zero.
TEST(Calendar, LeapYearsFollowTheGregorianRule) {
    EXPECT_TRUE(is_leap_year(2024));
    EXPECT_TRUE(is_leap_year(2000));
    EXPECT_TRUE(is_leap_year(0));
    EXPECT_TRUE(is_leap_year(-4));
    EXPECT_FALSE(is_leap_year(1900));
    EXPECT_FALSE(is_leap_year(2023));
    EXPECT_FALSE(is_leap_year(-1));
}

struct DateCase {
    int year, month, day;
    bool valid;
};
void PrintTo(const DateCase& c, std::ostream* os) { *os << c.year << "-" << c.month << "-" << c.day; }

class ValidDate : public ::testing::TestWithParam<DateCase> {};

TEST_P(ValidDate, KnowsTheLengthOfEachMonth) {
    EXPECT_EQ(is_valid_date(GetParam().year, GetParam().month, GetParam().day), GetParam().valid);
}

// 29 February appears in four years to cover each branch of the leap rule: 2024 by 4, 2023 by
// none, 1900 by 100 and 2000 by 400.
INSTANTIATE_TEST_SUITE_P(Table, ValidDate,
                         ::testing::Values(DateCase{2024, 2, 29, true}, DateCase{2023, 2, 29, false},
                                           DateCase{1900, 2, 29, false}, DateCase{2000, 2, 29, true},
                                           DateCase{2024, 1, 31, true}, DateCase{2024, 4, 31, false},
                                           DateCase{2024, 12, 31, true}, DateCase{2024, 0, 10, false},
                                           DateCase{2024, 13, 1, false}, DateCase{2024, 6, 0, false},
                                           DateCase{0, 1, 1, true}, DateCase{9999, 12, 31, true}));

}  // namespace
}  // namespace velq::text
