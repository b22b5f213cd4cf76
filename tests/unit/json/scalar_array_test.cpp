/*
 * Checks the reader of JSON arrays that hold only scalars. One table gives valid texts with the
 * values expected from them, the other gives texts that must be refused, and a last test covers
 * the largest size allowed. A refused text yields an error and no values, not even those read
 * before the fault.
 */
#include "platform/json/scalar_array.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace velq::json {
namespace {

using Values = std::vector<Scalar>;

struct ReadCase {
    const char* label;
    std::string text;
    Values expected;
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.label; }

class ScalarArrayReads : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ScalarArrayReads, Values) {
    const ReadCase& c = GetParam();
    const ScalarArray read = read_scalar_array(c.text);
    // Stops before the comparison, so that a failure shows the reader's reason and position.
    ASSERT_TRUE(read.ok()) << read.error << " at " << read.error_at;
    EXPECT_EQ(read.values, c.expected);
}

constexpr auto int64_min = std::numeric_limits<std::int64_t>::min();
constexpr auto int64_max = std::numeric_limits<std::int64_t>::max();

// Integer or double is decided by form and range: 9223372036854775808 is one past the largest
// 64-bit integer and becomes a double, while -0 becomes integer 0. The expected text of
// UnicodeEscapes needs its length of 10 (2 + 3 + 4 bytes and a NUL), or it would end before the
// NUL.
INSTANTIATE_TEST_SUITE_P(
    Valid, ScalarArrayReads,
    ::testing::Values(
        ReadCase{"Empty", "[]", {}},
        ReadCase{"EmptyWithBlanks", " \t\r\n[ \n] \n", {}},
        ReadCase{"EveryKind", R"(["a", 1, 1.5, true, false, null])",
                 {std::string("a"), std::int64_t{1}, 1.5, true, false, Null{}}},
        ReadCase{"IntegerLimits", "[-9223372036854775808, 9223372036854775807, -0]",
                 {int64_min, int64_max, std::int64_t{0}}},
        // Past 64 bits an integer is a double, as is anything with a fraction or exponent.
        ReadCase{"BeyondInt64", "[9223372036854775808, -9223372036854775809]",
                 {9223372036854775808.0, -9223372036854775809.0}},
        ReadCase{"FractionAndExponent", "[1.0, 1e2, 1E-2, -2.5e+3, 0.1]", {1.0, 100.0, 0.01, -2500.0, 0.1}},
        ReadCase{"SmallestDoubles", "[4.9e-324, 0e-400]", {4.9e-324, 0.0}},
        ReadCase{"Escapes", R"(["\"\\\/\b\f\n\r\t"])", {std::string("\"\\/\b\f\n\r\t")}},
        ReadCase{"UnicodeEscapes", R"(["\u00e9\u20AC\ud83d\ude00\u0000"])",
                 {std::string("é€😀\0", 10)}},
        ReadCase{"RawUtf8", R"(["é€😀", "'; DROP TABLE x; --"])",
                 {std::string("é€😀"), std::string("'; DROP TABLE x; --")}}));

struct RejectCase {
    const char* label;
    std::string text;
};
void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.label; }

class ScalarArrayRejects : public ::testing::TestWithParam<RejectCase> {};

TEST_P(ScalarArrayRejects, WithAReason) {
    const ScalarArray read = read_scalar_array(GetParam().text);
    EXPECT_FALSE(read.ok());
    EXPECT_TRUE(read.values.empty());
}

// 1e-400 is refused because it would silently become zero, whereas 0e-400 in the valid table
// really is zero. The UTF-8 cases are a byte that never occurs, an overlong slash, an encoded
// surrogate and a character cut after two of three bytes. NulOutsideString passes its length,
// since otherwise the text would end at the NUL and be the valid "[1]".
INSTANTIATE_TEST_SUITE_P(
    Invalid, ScalarArrayRejects,
    ::testing::Values(
        RejectCase{"EmptyText", ""}, RejectCase{"Blanks", "  "}, RejectCase{"Scalar", "1"},
        RejectCase{"Object", R"({"a":1})"}, RejectCase{"Nested", "[[1]]"}, RejectCase{"ObjectInside", "[{}]"},
        RejectCase{"Unclosed", "[1"}, RejectCase{"TrailingComma", "[1,]"}, RejectCase{"LeadingComma", "[,1]"},
        RejectCase{"MissingComma", "[1 2]"}, RejectCase{"TrailingText", "[1] x"}, RejectCase{"TwoArrays", "[][]"},
        RejectCase{"LeadingZero", "[01]"}, RejectCase{"LonePlus", "[+1]"}, RejectCase{"BareDot", "[1.]"},
        RejectCase{"DotFirst", "[.5]"}, RejectCase{"EmptyExponent", "[1e]"}, RejectCase{"Minus", "[-]"},
        RejectCase{"Overflow", "[1e400]"}, RejectCase{"Underflow", "[1e-400]"}, RejectCase{"NaN", "[NaN]"},
        RejectCase{"Infinity", "[Infinity]"},
        RejectCase{"Capitalised", "[True]"}, RejectCase{"Truncated", "[tru]"}, RejectCase{"SingleQuotes", "['a']"},
        RejectCase{"Unterminated", R"(["a)"}, RejectCase{"EscapeAtEnd", "[\"\\"},
        RejectCase{"BadEscape", R"(["\x41"])"}, RejectCase{"ShortUnicode", R"(["\u12"])"},
        RejectCase{"LoneHighSurrogate", R"(["\ud83d"])"}, RejectCase{"LoneLowSurrogate", R"(["\ude00"])"},
        RejectCase{"HighThenNonLow", R"(["\ud83d\u0041"])"}, RejectCase{"RawControl", "[\"a\nb\"]"},
        RejectCase{"InvalidUtf8", "[\"\xff\"]"}, RejectCase{"OverlongUtf8", "[\"\xc0\xaf\"]"},
        RejectCase{"EncodedSurrogate", "[\"\xed\xa0\x80\"]"}, RejectCase{"CutUtf8", "[\"\xe2\x82\"]"},
        RejectCase{"NulOutsideString", std::string("[1]\0", 4)}, RejectCase{"Comment", "[1 /* c */]"}));

// Puts a comma before every zero but the first: 3 gives "[0,0,0]" and 0 gives "[]".
std::string array_of_zeros(std::size_t count) {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) text += i == 0 ? "0" : ",0";
    return text + "]";
}

// Tests both sides of the limit. A refusal leaves no values, so the first check also fails if the
// largest array is wrongly refused.
TEST(ScalarArraySize, TakesTheMostValuesAndNoMore) {
    EXPECT_EQ(read_scalar_array(array_of_zeros(max_scalar_array_size)).values.size(), max_scalar_array_size);
    EXPECT_FALSE(read_scalar_array(array_of_zeros(max_scalar_array_size + 1)).ok());
}

}  // namespace
}  // namespace velq::json
