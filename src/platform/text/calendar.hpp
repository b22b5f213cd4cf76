#pragma once
// Days of the proleptic Gregorian calendar, for checking dates read from text.

namespace velq::text {

constexpr bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days in a month from 1 to 12.
constexpr int days_in_month(int year, int month) {
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

// Whether year-month-day names a day that exists (any year, 0 and negative ones too).
constexpr bool is_valid_date(int year, int month, int day) {
    return month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

}  // namespace velq::text
