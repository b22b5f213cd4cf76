/*
 * Compares a strict and a lenient way of decoding one UTF-8 sequence. Both report a refusal as
 * length 0, and utf8_length must agree with the strict length for every entry. The lenient reading
 * still needs a lead byte and enough continuation bytes, but accepts overlong forms, surrogates
 * and values beyond U+10FFFF.
 */
#include "platform/text/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velq::text {
namespace {

struct Utf8Case {
    const char* label;
    std::string bytes;
    CodePoint strict;    // decode_utf8
    CodePoint by_shape;  // decode_utf8_by_shape
};
void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.label; }

class Utf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8, DecodesTheFirstSequence) {
    const Utf8Case& c = GetParam();
    const CodePoint strict = decode_utf8(c.bytes, 0);
    EXPECT_EQ(strict.length, c.strict.length);
    // The value is compared only after a successful decoding; for a refusal the length alone
    // counts.
    if (c.strict.length) {
        EXPECT_EQ(strict.value, c.strict.value);
    }
    EXPECT_EQ(utf8_length(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()), c.strict.length);

    const CodePoint shape = decode_utf8_by_shape(c.bytes, 0);
    EXPECT_EQ(shape.length, c.by_shape.length);
    if (c.by_shape.length) {
        EXPECT_EQ(shape.value, c.by_shape.value);
    }
}

// The lenient values are the payload bits joined together. "\xED\xA0\x80" gives 0xD << 12 plus
// 0x20 << 6, which is 0xD800. "\xF4\x90\x80\x80" gives 4 << 18 plus 0x10 << 12, which is 0x110000.
// For lead F8 the low three bits are 0, so only the last byte adds 0x20.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8,
    ::testing::Values(
        Utf8Case{"ascii", "A", {U'A', 1}, {U'A', 1}}, Utf8Case{"nul", std::string(1, '\0'), {0, 1}, {0, 1}},
        Utf8Case{"two bytes", "\xC3\xA9", {0xE9, 2}, {0xE9, 2}},
        Utf8Case{"three bytes", "\xE2\x80\xA8", {0x2028, 3}, {0x2028, 3}},
        Utf8Case{"four bytes", "\xF0\x9F\x98\x80", {0x1F600, 4}, {0x1F600, 4}},
        Utf8Case{"last code point", "\xF4\x8F\xBF\xBF", {0x10FFFF, 4}, {0x10FFFF, 4}},
        Utf8Case{"lone continuation", "\x80", {}, {}}, Utf8Case{"cut short", "\xE2\x80", {}, {}},
        Utf8Case{"bad continuation", "\xC3\x41", {}, {}},
        // Well-formed only in shape: the strict reading refuses them.
        Utf8Case{"overlong blank", "\xC0\xA0", {}, {0x20, 2}},
        Utf8Case{"overlong three bytes", "\xE0\x80\xA0", {}, {0x20, 3}},
        Utf8Case{"surrogate", "\xED\xA0\x80", {}, {0xD800, 3}},
        Utf8Case{"above U+10FFFF", "\xF4\x90\x80\x80", {}, {0x110000, 4}},
        Utf8Case{"lead beyond F4", "\xF8\x80\x80\xA0", {}, {0x20, 4}}));

TEST(Utf8, ReadsAtAnOffset) {
    // A hex escape runs on as long as hex digits follow, so the letter after \xA9 must not be one;
    // z ends it.
    const std::string text = "a\xC3\xA9z";
    EXPECT_EQ(decode_utf8(text, 1).value, 0xE9u);
    EXPECT_EQ(decode_utf8(text, 1).length, 2u);
    EXPECT_EQ(decode_utf8(text, 2).length, 0u);  // inside the sequence
    // Offset 1 plus the length 2 found there leads to the next character.
    EXPECT_EQ(decode_utf8(text, 3).value, U'z');
}

}  // namespace
}  // namespace velq::text
