#pragma once
// Whole numbers written in base 10, the same characters as std::to_chars, for
// the cells of large replies: the digits are made in groups of eight, whose
// halves and quarters do not wait for each other, instead of two at a time in
// one chain of divisions.

#include <array>
#include <cstdint>
#include <cstring>

namespace velq::text {

// "00" to "99", two characters each.
inline constexpr std::array<char, 200> two_digit_table = [] {
    std::array<char, 200> table{};
    for (int i = 0; i < 100; ++i) {
        table[2 * i] = static_cast<char>('0' + i / 10);
        table[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return table;
}();

// Writes `value` (below 100) as exactly two digits at `at`.
inline void put_two_digits(char* at, std::uint32_t value) { std::memcpy(at, &two_digit_table[2 * value], 2); }

namespace detail {

// Exactly four digits (value below 10,000), leading zeros included.
inline char* put_four_digits(char* at, std::uint32_t value) {
    put_two_digits(at, value / 100);
    put_two_digits(at + 2, value % 100);
    return at + 4;
}

// Exactly eight digits, leading zeros included.
inline char* put_eight_digits(char* at, std::uint32_t value) {
    return put_four_digits(put_four_digits(at, value / 10000), value % 10000);
}

// One to four digits, no leading zero.
inline char* put_up_to_four_digits(char* at, std::uint32_t value) {
    if (value < 100) {
        if (value < 10) {
            *at = static_cast<char>('0' + value);
            return at + 1;
        }
        put_two_digits(at, value);
        return at + 2;
    }
    if (value < 1000) {
        *at = static_cast<char>('0' + value / 100);
        put_two_digits(at + 1, value % 100);
        return at + 3;
    }
    return put_four_digits(at, value);
}

// One to eight digits, no leading zero.
inline char* put_up_to_eight_digits(char* at, std::uint32_t value) {
    if (value < 10000) return put_up_to_four_digits(at, value);
    return put_four_digits(put_up_to_four_digits(at, value / 10000), value % 10000);
}

}  // namespace detail

// Writes the digits of `value` at `at`, which has room for 20; returns their end.
inline char* write_decimal(char* at, std::uint64_t value) {
    constexpr std::uint64_t eight = 100'000'000;
    if (value < eight) return detail::put_up_to_eight_digits(at, static_cast<std::uint32_t>(value));
    if (value < eight * eight) {
        at = detail::put_up_to_eight_digits(at, static_cast<std::uint32_t>(value / eight));
        return detail::put_eight_digits(at, static_cast<std::uint32_t>(value % eight));
    }
    const std::uint64_t rest = value % (eight * eight);
    at = detail::put_up_to_four_digits(at, static_cast<std::uint32_t>(value / (eight * eight)));
    at = detail::put_eight_digits(at, static_cast<std::uint32_t>(rest / eight));
    return detail::put_eight_digits(at, static_cast<std::uint32_t>(rest % eight));
}

// With a minus before negatives; room for 20 at `at`.
inline char* write_decimal(char* at, std::int64_t value) {
    std::uint64_t magnitude = static_cast<std::uint64_t>(value);
    if (value < 0) {
        *at++ = '-';
        magnitude = 0 - magnitude;
    }
    return write_decimal(at, magnitude);
}

}  // namespace velq::text
