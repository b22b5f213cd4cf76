#include "platform/sql/convert/time_text.hpp"

#include <charconv>
#include <cstdint>

#include "platform/sql/convert/short_text.hpp"
#include "platform/text/digits.hpp"

namespace velq::sql::convert {
namespace detail {
namespace {

// Zero-padded to at least `width` digits, "-" before negatives (year -1 is "-0001").
void put_number(TimeChars& out, std::int64_t value, int width) {
    // The entry at index width is the first value too wide for it: width 2 gives 100, so 7 is
    // written "07" here and 100 goes the general way.
    static constexpr std::int64_t limits[] = {1, 10, 100, 1000, 10000};
    if (width >= 1 && width <= 4 && value >= 0 && value < limits[width]) {
        // The usual case, a field that fits its width: exactly `width` digits.
        char digits[4];
        for (int i = width - 1; i >= 0; --i) {
            digits[i] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        out.append(std::string_view(digits, static_cast<std::size_t>(width)));
        return;
    }
    if (value < 0) {
        out.push('-');
        // The fields arrive as int and are widened to 64 bits, so even the smallest int can be
        // negated.
        value = -value;
    }
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    const auto length = static_cast<int>(result.ptr - digits);
    // The sign does not count towards the width, so -1 at width 4 gets three zeros.
    for (int i = length; i < width; ++i) out.push('0');
    out.append(std::string_view(digits, static_cast<std::size_t>(length)));
}

void put_fraction(TimeChars& out, int nanosecond) {
    // Besides dropping an empty fraction, this guarantees a nonzero digit, without which the
    // trimming below would run past the start. 120000000 comes out as ".12".
    if (nanosecond <= 0 || nanosecond >= 1'000'000'000) return;
    char digits[9];
    for (int i = 8; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + nanosecond % 10);
        nanosecond /= 10;
    }
    std::size_t length = 9;
    while (digits[length - 1] == '0') --length;
    out.push('.');
    out.append(std::string_view(digits, length));
}

void put_offset(TimeChars& out, int offset_seconds) {
    if (offset_seconds == 0) {
        out.push('Z');
        return;
    }
    // Seconds of the offset are not shown; whole minutes truncate towards zero.
    std::int64_t minutes = offset_seconds / 60;
    // The sign comes from the whole minutes: -19800 seconds is -330 minutes and gives "-05:30",
    // while -30 seconds truncates to 0 and gives "+00:00".
    out.push(minutes < 0 ? '-' : '+');
    if (minutes < 0) minutes = -minutes;
    put_number(out, minutes / 60, 2);
    out.push(':');
    put_number(out, minutes % 60, 2);
}

void put_two_digits(char* at, int value) { text::put_two_digits(at, static_cast<std::uint32_t>(value)); }

bool two_digits(int value) { return value >= 0 && value < 100; }

// The usual point in time, every field within its width: "YYYY-MM-DDTHH:MM:SS"
// laid out at fixed places.
bool put_fixed_layout(TimeChars& out, const TimePoint& time) {
    if (time.year < 0 || time.year > 9999 || !two_digits(time.month) || !two_digits(time.day) ||
        !two_digits(time.hour) || !two_digits(time.minute) || !two_digits(time.second)) {
        return false;
    }
    char* at = out.tail();
    put_two_digits(at, time.year / 100);
    put_two_digits(at + 2, time.year % 100);
    at[4] = '-';
    put_two_digits(at + 5, time.month);
    at[7] = '-';
    put_two_digits(at + 8, time.day);
    at[10] = 'T';
    put_two_digits(at + 11, time.hour);
    at[13] = ':';
    put_two_digits(at + 14, time.minute);
    at[16] = ':';
    put_two_digits(at + 17, time.second);
    out.grow_to(at + 19);
    return true;
}

}  // namespace

TimeChars time_chars(const TimePoint& time) noexcept {
    TimeChars out;
    if (put_fixed_layout(out, time)) {
        put_fraction(out, time.nanosecond);
        put_offset(out, time.offset_seconds);
        return out;
    }
    put_number(out, time.year, 4);
    out.push('-');
    put_number(out, time.month, 2);
    out.push('-');
    put_number(out, time.day, 2);
    out.push('T');
    put_number(out, time.hour, 2);
    out.push(':');
    put_number(out, time.minute, 2);
    out.push(':');
    put_number(out, time.second, 2);
    put_fraction(out, time.nanosecond);
    put_offset(out, time.offset_seconds);
    return out;
}

}  // namespace detail

std::string time_text(const TimePoint& time) {
    // The view points into a temporary that lives until the end of this statement, so the copy is
    // made in time.
    return std::string(detail::time_chars(time).view());
}

}  // namespace velq::sql::convert
