// Whole numbers written in base 10: the same characters as std::to_chars, at
// every length and at the edges of each group of digits.

#include "platform/text/digits.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace velq::text {
namespace {

template <class Integer>
std::string written(Integer value) {
    char digits[24];
    return std::string(digits, write_decimal(digits, value));
}

template <class Integer>
std::string expected(Integer value) {
    char digits[24];
    return std::string(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// Every power of ten and its neighbours, where the number of digits changes.
std::vector<std::uint64_t> edges() {
    std::vector<std::uint64_t> values{0, std::numeric_limits<std::uint64_t>::max(),
                                      std::numeric_limits<std::uint64_t>::max() - 1};
    for (std::uint64_t power = 1; power <= 10'000'000'000'000'000'000u; power *= 10) {
        values.insert(values.end(), {power - 1, power, power + 1, 2 * power, 9 * power + 9 * (power / 10)});
        if (power == 10'000'000'000'000'000'000u) break;
    }
    return values;
}

TEST(WriteDecimal, UnsignedEdgesAsTheStandardLibrary) {
    for (std::uint64_t value : edges()) EXPECT_EQ(written(value), expected(value)) << value;
}

TEST(WriteDecimal, SignedEdgesAsTheStandardLibrary) {
    std::vector<std::int64_t> values{std::numeric_limits<std::int64_t>::min(),
                                     std::numeric_limits<std::int64_t>::min() + 1,
                                     std::numeric_limits<std::int64_t>::max()};
    for (std::uint64_t value : edges()) {
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) continue;
        values.push_back(static_cast<std::int64_t>(value));
        values.push_back(-static_cast<std::int64_t>(value));
    }
    for (std::int64_t value : values) EXPECT_EQ(written(value), expected(value)) << value;
}

TEST(WriteDecimal, RandomValuesOfEveryLengthAsTheStandardLibrary) {
    std::mt19937_64 bits(20270103);
    for (int i = 0; i < 100000; ++i) {
        // A random length first, so short numbers are as common as long ones.
        const std::uint64_t value = bits() >> (bits() % 64);
        ASSERT_EQ(written(value), expected(value)) << value;
        auto signed_value = static_cast<std::int64_t>(bits() >> (bits() % 63 + 1));
        if (bits() % 2 == 0) signed_value = -signed_value;
        ASSERT_EQ(written(signed_value), expected(signed_value)) << signed_value;
    }
}

}  // namespace
}  // namespace velq::text
