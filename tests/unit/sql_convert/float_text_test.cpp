/*
 * Checks how a double becomes text in float_text, and which texts supplied by a client
 * is_float_text lets through unchanged. Decimal exponents from -4 to 5 are written plainly and the
 * rest in exponent form, with the fewest digits that read back as the same double. Tables hold the
 * edges of these rules, while seeded random values are compared with strtod, std::to_chars and the
 * digit helpers. The two functions are tied together at the end: a text that is passed on must
 * equal what reading it and calling float_text would give.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sql/convert/float_text.hpp"
#include "support/float_digits.hpp"

namespace velq::sql::convert {
namespace {

struct FloatCase {
    double value;
    std::string text;
};

TEST(FloatText, PlainBetweenExponentsMinusFourAndFive) {
    // The exponent is that of the first significant digit: 999999 is 9.99999e5 and so still plain,
    // and 0.00012 is 1.2e-4. Negative zero keeps its sign. 0.1 + 0.2 needs all 17 digits, since
    // 0.3 reads back as a different double.
    const std::vector<FloatCase> cases = {
        {0.0, "0"},
        {-0.0, "-0"},
        {2.5, "2.5"},
        {0.25, "0.25"},
        {12.0, "12"},
        {100.0, "100"},
        {-1.5, "-1.5"},
        {-1.0, "-1"},
        {-999999.0, "-999999"},
        {1.0 / 3.0, "0.3333333333333333"},
        {0.1 + 0.2, "0.30000000000000004"},
        // exponent 5, the last plain one
        {100000.0, "100000"},
        {999999.0, "999999"},
        {123456.7, "123456.7"},
        {-999999.5, "-999999.5"},
        // exponent -4, the smallest plain one
        {0.0001, "0.0001"},
        {0.00012, "0.00012"},
        {0.00099999, "0.00099999"},
        {-0.000123456789, "-0.000123456789"},
    };
    for (const auto& c : cases) EXPECT_EQ(float_text(c.value), c.text) << c.text;
}

TEST(FloatText, ExponentFormOutsideThatRange) {
    // The exponent has a sign and at least two digits, hence e+06 but e+100. The smallest
    // subnormal needs a single digit, 5e-324, because its neighbours are 0 and about 1e-323.
    const std::vector<FloatCase> cases = {
        // exponent 6
        {1e6, "1e+06"},
        {1234567.0, "1.234567e+06"},
        {-1e6, "-1e+06"},
        // exponent -5
        {0.00001, "1e-05"},
        {0.0000999, "9.99e-05"},
        {1.5e-06, "1.5e-06"},
        {1e21, "1e+21"},
        {123456789.0, "1.23456789e+08"},
        {1.2345e+100, "1.2345e+100"},
        {1e100, "1e+100"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {-std::numeric_limits<double>::denorm_min(), "-5e-324"},
    };
    for (const auto& c : cases) EXPECT_EQ(float_text(c.value), c.text) << c.text;
}

TEST(FloatText, NotANumberAndInfinities) {
    EXPECT_EQ(float_text(std::numeric_limits<double>::quiet_NaN()), "NaN");
    // The sign of a NaN is not shown, while an infinity carries its sign even when positive.
    EXPECT_EQ(float_text(-std::numeric_limits<double>::quiet_NaN()), "NaN");
    EXPECT_EQ(float_text(std::numeric_limits<double>::infinity()), "+Inf");
    EXPECT_EQ(float_text(-std::numeric_limits<double>::infinity()), "-Inf");
}

void expect_round_trip(double value) {
    const std::string text = float_text(value);
    const double back = std::strtod(text.c_str(), nullptr);
    // Bits are compared because == would accept 0.0 for -0.0. Callers pass finite values: a NaN's
    // sign and payload are not in its text, so its bits need not come back.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(value)) << text;
}

TEST(FloatText, ReadsBackAsTheSameDouble) {
    // Values where digit generation or reading tends to slip: 9007199254740993 is 2^53 + 1, which
    // no double holds, so the literal itself rounds to 2^53; 2.225073858507201e-308 is the largest
    // subnormal; the nextafter values lie one step from where the plain form begins and ends.
    const std::vector<double> tricky = {
        0.1 + 0.2, 1e21, 1e22, 1e23, 9007199254740993.0, 5e-324, 2.225073858507201e-308,
        4.35e-320, 0.1, 1.0 / 7.0, 123456.789012345, 0.000123456789012345, 1e-5, 99999.99999999999,
        std::nextafter(1e6, 0.0), std::nextafter(1e-4, 0.0), std::nextafter(1e-4, 1.0),
    };
    for (double v : tricky) {
        expect_round_trip(v);
        expect_round_trip(-v);
    }
}

TEST(FloatText, RandomBitPatternsReadBack) {
    // The standard fixes this generator's output for a given seed, so a failure repeats on every
    // platform. Raw bit patterns spread over all exponents; those with every exponent bit set are
    // infinities or NaNs and are skipped.
    std::mt19937_64 bits(20240601);
    for (int i = 0; i < 20000; ++i) {
        const double v = std::bit_cast<double>(bits());
        if (std::isfinite(v)) expect_round_trip(v);
    }
}

using test::shortest_digits;
using test::significant_digits;

TEST(FloatText, SameDigitsAsTheStandardLibrarysShortestForm) {
    std::mt19937_64 bits(20270102);
    std::vector<double> values;
    for (int i = 0; i < 20000; ++i) {
        const double v = std::bit_cast<double>(bits());
        if (std::isfinite(v) && v != 0) values.push_back(v);
    }
    // Values people store: a few digits, scaled by powers of ten around the plain range.
    for (int i = 0; i < 20000; ++i) {
        const auto digits = static_cast<double>(bits() % 10'000'000);
        // Gives -12 to 7, so up to seven digits land on both sides of the plain range. Dividing by
        // 7 below mostly yields values that need 16 or 17 digits.
        const int scale = static_cast<int>(bits() % 20) - 12;
        values.push_back(digits * std::pow(10.0, scale));
        values.push_back(-digits / 7 * std::pow(10.0, scale));
    }
    for (double v : values) {
        const std::string text = float_text(v);
        // This looks at the digits alone; the round trip after it catches a wrong sign or
        // exponent.
        EXPECT_EQ(significant_digits(text), shortest_digits(v)) << text;
        expect_round_trip(v);
    }
}

// In the plain range the whole text is the standard library's shortest fixed
// form: values of a few decimal places (written without the shortest search),
// values just off them, and any others.
TEST(FloatText, PlainRangeIsTheShortestFixedForm) {
    std::mt19937_64 bits(20270103);
    std::vector<double> values = {0.0001, 0.000100001, 0.0009999, 999999.999999, 999999.9999995, 123456.000001,
                                  0.1,    0.5,         0.125,     3.141593,      2.718281828,    0.000999999,
                                  1e-4 * 3, 0.3,       0.7,       0.35,          123.456,        99999.99};
    for (int i = 0; i < 30000; ++i) {
        const std::uint64_t millionths = bits() % 1'000'000'000'000ULL;
        const unsigned drop = static_cast<unsigned>(bits() % 7);  // 0..6 places
        std::uint64_t scale = 1;
        for (unsigned d = 0; d < drop; ++d) scale *= 10;
        // The integer division comes first to clear the last places. With millionths 123456789012
        // and drop 4, scale is 10000, the product is 123456780000 and the value 123456.78.
        const double value = static_cast<double>(millionths / scale * scale) / 1e6;
        values.push_back(value);
        // One step away from a short decimal the shortest text is usually long, so a shortcut for
        // few decimal places must not take these.
        values.push_back(std::nextafter(value, 0.0));
        values.push_back(std::nextafter(value, 2e6));
    }
    for (int i = 0; i < 20000; ++i) {
        const double unit = static_cast<double>(bits() >> 11) / 9007199254740992.0;  // [0, 1)
        // Spreads the values evenly over the powers of ten from 1e-4 to 1e6 instead of crowding
        // them near the top.
        values.push_back(std::pow(10.0, -4.0 + 10.0 * unit));
    }
    for (double v : values) {
        // Drops zeros, their subnormal neighbours and anything rounded up to 1e6, which float_text
        // would not write plainly.
        if (!(v >= 1e-4 && v < 1e6)) continue;
        for (double signed_value : {v, -v}) {
            char text[64];
            // Without a precision, to_chars gives the shortest digits that read back. It writes no
            // terminator, so the length comes from the returned pointer. The longest text here has
            // 23 characters: a sign, "0.000" and 17 digits.
            const char* end = std::to_chars(text, text + sizeof text, signed_value, std::chars_format::fixed).ptr;
            const std::string expected(text, static_cast<std::size_t>(end - text));
            EXPECT_EQ(float_text(signed_value), expected) << expected;
        }
    }
}

// ---- texts a client already has ---------------------------------------------

TEST(IsFloatText, OnlyPlainTextsOfTheServicesOwnForm) {
    // The two flags are the results expected for false and true as the second argument of
    // is_float_text. Decimal texts of up to 15 significant digits survive a trip through a double
    // whoever wrote them; longer ones pass when the caller says the writer produces shortest
    // texts.
    struct Case {
        const char* text;
        bool with_up_to_15_digits;
        bool from_a_shortest_writer;
    };
    // Leading zeros are not significant, so 0.333333333333333 counts 15 digits. A text that reads
    // fine is still refused if float_text would spell it differently: 1.50 would come back as 1.5.
    const std::vector<Case> cases = {
        {"0", true, true},
        {"-0", true, true},
        {"12", true, true},
        {"-999999", true, true},
        {"0.125", true, true},
        {"0.0001", true, true},
        {"-0.00012", true, true},
        {"123456.7", true, true},
        {"999999.9999999999", false, true},    // 16 digits
        {"0.30000000000000004", false, true},  // 17 digits
        {"0.333333333333333", true, true},     // 15 digits
        {"1000000", false, false},   // written 1e+06 here
        {"0.00001", false, false},   // written 1e-05 here
        {"1e-05", false, false},
        {"1e+06", false, false},
        {"1.5e2", false, false},
        {"NaN", false, false},
        {"Infinity", false, false},
        {"-Infinity", false, false},
        {"", false, false},
        {"-", false, false},
        {".5", false, false},
        {"5.", false, false},
        {"+5", false, false},
        {"05", false, false},
        {"00", false, false},
        {"1.50", false, false},
        {"0.0", false, false},
        {"-0.0", false, false},
        {"1,5", false, false},
        {"1.2.3", false, false},
        {" 1", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_float_text(c.text, false), c.with_up_to_15_digits) << c.text;
        EXPECT_EQ(is_float_text(c.text, true), c.from_a_shortest_writer) << c.text;
    }
}

// What a client's text passes on must be what reading it and writing the double
// gives: texts of up to 15 significant digits whatever wrote them (%g at any
// precision), and the shortest texts, which are our own plain ones.
TEST(IsFloatText, PassesOnOnlyWhatReadingAndWritingAgainGives) {
    std::mt19937_64 bits(20270104);
    std::vector<double> values = {0.1 + 0.2, 1.0 / 3.0, 0.0001, std::nextafter(1e-4, 0.0), std::nextafter(1e6, 0.0),
                                  999999.5,  123456.7,  1e15,   5e-324,                     1.7976931348623157e308};
    for (int i = 0; i < 20000; ++i) {
        const double unit = static_cast<double>(bits() >> 11) / 9007199254740992.0;  // [0, 1)
        values.push_back(std::pow(10.0, -7.0 + 15.0 * unit) * (bits() % 2 ? 1 : -1));
        values.push_back(static_cast<double>(bits() % 100'000'000) / std::pow(10.0, static_cast<int>(bits() % 10)));
        // Narrowing to float and widening again gives doubles with long decimal tails, such as
        // 0.10000000149011612 for 0.1.
        values.push_back(static_cast<float>(values.back()));
    }
    int passed_on = 0;
    for (double v : values) {
        // At 17 digits the text always reads back but is often not the shortest: 0.1 becomes
        // 0.10000000000000001, which must be refused. %g drops trailing zeros, so 2.5 stays short
        // at any of these precisions.
        for (int precision : {6, 9, 10, 15, 16, 17}) {
            char text[64];
            const int size = std::snprintf(text, sizeof text, "%.*g", precision, v);
            const std::string_view given(text, static_cast<std::size_t>(size));
            if (!is_float_text(given, false)) continue;
            ++passed_on;
            double back = 0;
            std::from_chars(given.data(), given.data() + given.size(), back);
            // Compared with the value of the text, not with v, since a low precision has already
            // rounded v.
            EXPECT_EQ(float_text(back), given) << "%." << precision << "g";
        }
        const std::string ours = float_text(v);
        const bool plain = ours.find_first_of("eNI") == std::string::npos;
        EXPECT_EQ(is_float_text(ours, true), plain) << ours;
    }
    // Guards against a check that refuses everything, with which the loop above would prove
    // nothing. There are 60010 values and six precisions, so 360060 texts are tried.
    EXPECT_GT(passed_on, 50000);
}

}  // namespace
}  // namespace velq::sql::convert
