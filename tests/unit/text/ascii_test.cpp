/*
 * Exercises byte-wise helpers for ASCII case folding, case-insensitive comparison, reading a fixed
 * count of digits and hexadecimal digits. Folding and hex_value are run over all 256 byte values
 * against results worked out in the test, so an error at the edge of a range shows up.
 */
#include "platform/text/ascii.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/text/hex.hpp"

namespace velq::text {
namespace {

TEST(AsciiCase, FoldsOnlyTheAsciiLetters) {
    EXPECT_EQ(lowered("Content-TYPE: A/Z @[`{"), "content-type: a/z @[`{");
    // The two bytes are U+017F, the long s, whose Unicode upper case is a plain S; folding must
    // leave them alone.
    EXPECT_EQ(uppered("select \xC5\xBF az"), "SELECT \xC5\xBF AZ");
    // Bytes from 0x80 up are never letters, whatever the locale says.
    EXPECT_EQ(lowered("\xC0\xDE"), "\xC0\xDE");
    // The ranges are tested on the int, as char may be signed and bytes from 0x80 up would then be
    // negative.
    for (int c = 0; c < 256; ++c) {
        const char byte = static_cast<char>(c);
        const bool upper = c >= 'A' && c <= 'Z';
        const bool lower = c >= 'a' && c <= 'z';
        EXPECT_EQ(to_lower(byte), upper ? static_cast<char>(c + 32) : byte) << c;
        EXPECT_EQ(to_upper(byte), lower ? static_cast<char>(c - 32) : byte) << c;
    }
}

struct EqualsCase {
    const char* a;
    const char* b;
    bool equal;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// EqualsCase.
void PrintTo(const EqualsCase& c, std::ostream* os) { *os << c.a << " vs " << c.b; }

class CaseInsensitiveEquals : public ::testing::TestWithParam<EqualsCase> {};

TEST_P(CaseInsensitiveEquals, ComparesFoldedAsciiLetters) {
    EXPECT_EQ(iequals(GetParam().a, GetParam().b), GetParam().equal);
    // Swapping the arguments puts the shorter text on either side, as with "chunked" and "chunke".
    EXPECT_EQ(iequals(GetParam().b, GetParam().a), GetParam().equal);
}

INSTANTIATE_TEST_SUITE_P(Table, CaseInsensitiveEquals,
                         ::testing::Values(EqualsCase{"Content-Type", "content-type", true},
                                           EqualsCase{"CHUNKED", "chunked", true}, EqualsCase{"", "", true},
                                           EqualsCase{"chunked", "chunke", false}, EqualsCase{"a", "", false},
                                           // "@" and "`" sit next to the letters but are not letters.
                                           EqualsCase{"@", "`", false}, EqualsCase{"[", "{", false},
                                           EqualsCase{"\xC3\xA9", "\xC3\x89", false}));

TEST(ReadDigits, TakesExactlyTheCountOfDigits) {
    // No run of digits reads as -1, so this value reveals whether out was written.
    int out = -1;
    EXPECT_TRUE(read_digits("2024-06-01", 0, 4, out));
    EXPECT_EQ(out, 2024);
    EXPECT_TRUE(read_digits("2024-06-01", 5, 2, out));
    EXPECT_EQ(out, 6);
    // Position 1 is the end of "x", which is still a valid start when no digits are asked for; the
    // result is then 0.
    EXPECT_TRUE(read_digits("x", 1, 0, out));
    EXPECT_EQ(out, 0);

    out = -1;
    EXPECT_FALSE(read_digits("2024-06-01", 3, 2, out));  // "4-"
    EXPECT_FALSE(read_digits("12", 1, 2, out));          // the text ends first
    EXPECT_FALSE(read_digits("12", 3, 1, out));          // starts beyond the end
    EXPECT_FALSE(read_digits("1a", 0, 2, out));
    EXPECT_EQ(out, -1);  // left alone on failure
}

TEST(HexDigits, ReadEitherCaseAndNothingElse) {
    for (int c = 0; c < 256; ++c) {
        const char byte = static_cast<char>(c);
        // Bytes outside the three ranges keep -1, the value hex_value returns for anything that is
        // no hex digit.
        int expected = -1;
        if (c >= '0' && c <= '9') expected = c - '0';
        if (c >= 'a' && c <= 'f') expected = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') expected = c - 'A' + 10;
        EXPECT_EQ(hex_value(byte), expected) << c;
    }
    // Ties the digit tables to hex_value: entry v must read back as v, and both tables must differ
    // in case only. For v = 10 that means 'A' and 'a'.
    for (int v = 0; v < 16; ++v) {
        EXPECT_EQ(hex_value(hex_upper[v]), v);
        EXPECT_EQ(hex_value(hex_lower[v]), v);
        EXPECT_EQ(to_lower(hex_upper[v]), hex_lower[v]);
    }
}

}  // namespace
}  // namespace velq::text
