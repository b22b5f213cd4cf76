/*
 * Follows a database value on its way into a result cell. holder_for picks a holder from the
 * column's type name, scan converts a value for that holder, and to_text gives the text form that
 * the text holder's results agree with. The scan tests are tables run through expect_scans, which
 * checks the success flag, the cell and the error text together. Error texts are compared in full,
 * so a change in wording or quoting fails here.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/sql/convert/holders.hpp"

namespace velq::sql::convert {
namespace {

using namespace std::string_literals;

const TimePoint kTime{2006, 1, 2, 15, 4, 5, 0, 0};
// Half a second, written in nanoseconds, and an offset of 3600 seconds come out as ".5" and
// "+01:00". The zero offset of kTime comes out as "Z".
const TimePoint kTimeWithOffset{2006, 1, 2, 15, 4, 5, 500'000'000, 3600};
constexpr auto kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr auto kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr auto kUint64Max = std::numeric_limits<std::uint64_t>::max();

// Near misses such as "BOOLEAN", "INT8" and "INT4 " with a trailing space fall back to text, as
// does an empty name. No case is an error: an unknown type is still shown as text.
TEST(HolderFor, ComparesTheWholeNameCaseSensitively) {
    const std::vector<std::pair<std::string, Holder>> cases = {
        {"BOOL", Holder::boolean},   {"INT4", Holder::integer}, {"bool", Holder::text},
        {"Int4", Holder::text},      {"BOOLEAN", Holder::text}, {"INT", Holder::text},
        {"INT8", Holder::text},      {"INTEGER", Holder::text}, {"INT4 ", Holder::text},
        {"VARCHAR(20)", Holder::text}, {"", Holder::text},
    };
    for (const auto& [name, holder] : cases) EXPECT_EQ(holder_for(name), holder) << name;
}

struct TextCase {
    Value value;
    std::string text;
};

// The s suffix on the byte string matters, since without it the text would end at the zero byte.
// Null gives an empty text, and doubles take the exponent form from 1e6 on.
TEST(ToText, EveryKindOfValue) {
    const std::vector<TextCase> cases = {
        {"plain text"s, "plain text"},
        {Bytes{"\xff\x00raw"s}, "\xff\x00raw"s},
        {std::int64_t{-42}, "-42"},
        {kInt64Min, "-9223372036854775808"},
        {kUint64Max, "18446744073709551615"},
        {1e6, "1e+06"},
        {2.5, "2.5"},
        {true, "true"},
        {false, "false"},
        {kTimeWithOffset, "2006-01-02T15:04:05.5+01:00"},
        {Null{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(to_text(c.value), c.text);
}

// On success the error is empty. On failure the cell still has to hold the zero value of its
// holder, 0 or false, and not a half-converted result.
struct ScanCase {
    Value value;
    bool ok;
    Cell cell;
    std::string error;
};

void expect_scans(Holder holder, const std::vector<ScanCase>& cases) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const Scanned got = scan(holder, c.value);
        // The rows have no names, so the index is what identifies a failing one.
        EXPECT_EQ(got.ok, c.ok) << "case " << i;
        EXPECT_EQ(got.cell, c.cell) << "case " << i;
        EXPECT_EQ(got.error, c.error) << "case " << i;
    }
}

TEST(Scan, TextHolderTakesEveryValue) {
    expect_scans(Holder::text, {
                                   {Null{}, true, ""s, ""},
                                   {"x"s, true, "x"s, ""},
                                   {Bytes{"\x01\xfe"}, true, "\x01\xfe"s, ""},
                                   {std::int64_t{7}, true, "7"s, ""},
                                   {std::uint64_t{8}, true, "8"s, ""},
                                   {0.1, true, "0.1"s, ""},
                                   {false, true, "false"s, ""},
                                   {kTime, true, "2006-01-02T15:04:05Z"s, ""},
                               });
}

// The quoted argument brings its own quotes and escapes, so callers pass raw strings. With
// "string", R"("12a")" and "invalid syntax" the result is: converting driver.Value type string
// ("12a") to a int64: invalid syntax.
std::string int_error(const std::string& kind, const std::string& quoted, const std::string& reason) {
    return "converting driver.Value type " + kind + " (" + quoted + ") to a int64: " + reason;
}

// Doubles are accepted when their text form reads as an integer: 3.0 is "3" and 100000.0 is
// "100000". Null is a success with the value 0, not an error.
TEST(Scan, IntegerHolderTakesIntegersAndIntegerTexts) {
    expect_scans(Holder::integer, {
                                      {Null{}, true, std::int64_t{0}, ""},
                                      {std::int64_t{42}, true, std::int64_t{42}, ""},
                                      {kInt64Min, true, kInt64Min, ""},
                                      {std::uint64_t{7}, true, std::int64_t{7}, ""},
                                      {std::uint64_t{kInt64Max}, true, kInt64Max, ""},
                                      {"123"s, true, std::int64_t{123}, ""},
                                      {"+5"s, true, std::int64_t{5}, ""},
                                      {"-0"s, true, std::int64_t{0}, ""},
                                      {"007"s, true, std::int64_t{7}, ""},
                                      {"9223372036854775807"s, true, kInt64Max, ""},
                                      {"-9223372036854775808"s, true, kInt64Min, ""},
                                      {Bytes{"17"}, true, std::int64_t{17}, ""},
                                      {3.0, true, std::int64_t{3}, ""},
                                      {-2.0, true, std::int64_t{-2}, ""},
                                      {-0.0, true, std::int64_t{0}, ""},
                                      {100000.0, true, std::int64_t{100000}, ""},
                                  });
}

// Two rows end in x yet fail for different reasons. 9223372036854775808 is too big for int64 but
// still fits in 64 unsigned bits, so the x is reached and the syntax is at fault; twenty nines
// exceed even that before the x is seen. 1e6 fails although it is a whole number, because its text
// is "1e+06". In the last row the 1 is added to an unsigned value, as the signed sum would
// overflow.
TEST(Scan, IntegerHolderFailures) {
    const auto no = std::int64_t{0};
    expect_scans(
        Holder::integer,
        {
            {"9223372036854775808"s, false, no, int_error("string", R"("9223372036854775808")", "value out of range")},
            {"-9223372036854775809"s, false, no,
             int_error("string", R"("-9223372036854775809")", "value out of range")},
            // the overflow is seen before the bad byte
            {"99999999999999999999x"s, false, no,
             int_error("string", R"("99999999999999999999x")", "value out of range")},
            {"9223372036854775808x"s, false, no, int_error("string", R"("9223372036854775808x")", "invalid syntax")},
            {"12a"s, false, no, int_error("string", R"("12a")", "invalid syntax")},
            {""s, false, no, int_error("string", R"("")", "invalid syntax")},
            {"+"s, false, no, int_error("string", R"("+")", "invalid syntax")},
            {" 1"s, false, no, int_error("string", R"(" 1")", "invalid syntax")},
            {"1.0"s, false, no, int_error("string", R"("1.0")", "invalid syntax")},
            {"1_000"s, false, no, int_error("string", R"("1_000")", "invalid syntax")},
            {"say \"hi\"\\\n"s, false, no, int_error("string", R"("say \"hi\"\\\n")", "invalid syntax")},
            {Bytes{"\xff\x01"}, false, no, int_error("[]uint8", R"("\xff\x01")", "invalid syntax")},
            {2.5, false, no, int_error("float64", R"("2.5")", "invalid syntax")},
            {1e6, false, no, int_error("float64", R"("1e+06")", "invalid syntax")},
            {std::numeric_limits<double>::quiet_NaN(), false, no, int_error("float64", R"("NaN")", "invalid syntax")},
            {true, false, no, int_error("bool", R"("true")", "invalid syntax")},
            {kTime, false, no, int_error("time.Time", R"("2006-01-02T15:04:05Z")", "invalid syntax")},
            {std::uint64_t{kInt64Max} + 1, false, no,
             int_error("uint64", R"("9223372036854775808")", "value out of range")},
        });
}

// Null succeeds as false. Of the integers, 0 and 1 are taken in both signed and unsigned form, and
// bytes are read like words.
TEST(Scan, BooleanHolderTakesBooleansBitsAndWords) {
    std::vector<ScanCase> cases = {
        {Null{}, true, false, ""},
        {true, true, true, ""},
        {false, true, false, ""},
        {std::int64_t{0}, true, false, ""},
        {std::int64_t{1}, true, true, ""},
        {std::uint64_t{0}, true, false, ""},
        {std::uint64_t{1}, true, true, ""},
        {Bytes{"t"}, true, true, ""},
        {Bytes{"0"}, true, false, ""},
    };
    // Each word is taken in three spellings: all upper case, all lower case, or a leading capital.
    // Mixed ones such as "TRue" belong to the failures below.
    for (std::string word : {"1", "t", "T", "TRUE", "true", "True"}) cases.push_back({word, true, true, ""});
    for (std::string word : {"0", "f", "F", "FALSE", "false", "False"}) cases.push_back({word, true, false, ""});
    expect_scans(Holder::boolean, cases);
}

// The value's kind decides how it appears in the message: integers stand bare, strings and bytes
// are quoted and escaped, and doubles and times are followed by their type in parentheses. The
// double 1.0 is refused although the integer 1 is taken.
TEST(Scan, BooleanHolderFailures) {
    const std::string prefix = "sql/driver: couldn't convert ";
    expect_scans(Holder::boolean,
                 {
                     {std::int64_t{2}, false, false, prefix + "2 into type bool"},
                     {std::int64_t{-1}, false, false, prefix + "-1 into type bool"},
                     {kUint64Max, false, false, prefix + "18446744073709551615 into type bool"},
                     {"yes"s, false, false, prefix + R"("yes" into type bool)"},
                     {""s, false, false, prefix + R"("" into type bool)"},
                     {"TRue"s, false, false, prefix + R"("TRue" into type bool)"},
                     {" 1"s, false, false, prefix + R"(" 1" into type bool)"},
                     {"tr\"ue"s, false, false, prefix + R"("tr\"ue" into type bool)"},
                     {Bytes{"\x00"s}, false, false, prefix + R"("\x00" into type bool)"},
                     {1.0, false, false, prefix + "1 (float64) into type bool"},
                     {0.5, false, false, prefix + "0.5 (float64) into type bool"},
                     {kTimeWithOffset, false, false, prefix + "2006-01-02T15:04:05.5+01:00 (time.Time) into type bool"},
                 });
}

}  // namespace
}  // namespace velq::sql::convert
