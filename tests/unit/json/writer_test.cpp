/*
 * Pins the exact bytes that write_string, write and to_json produce. Two tables feed parameterized
 * suites, one for strings and one for whole values, and a few standalone tests cover appending,
 * control bytes and long input. String cases go through both a std::string target and a
 * ByteWriter, and the two results must be identical. The format is strict: no spaces, map keys in
 * byte order, HTML-sensitive characters and the U+2028 and U+2029 separators escaped, and
 * malformed UTF-8 replaced by escaped U+FFFD.
 */
#include "platform/json/writer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <limits>
#include <string>
#include <vector>

namespace velq::json {
namespace {

struct EscapeCase {
    const char* label;
    std::string input;
    std::string expected;  // without the surrounding quotes
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// EscapeCase. Without it a failing parameter would be printed as a dump of the struct's bytes.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.label; }

class StringEscaping : public ::testing::TestWithParam<EscapeCase> {};

// What the reply writer makes of a text, after a byte already written.
std::string through_byte_writer(const std::string& text) {
    // The byte already in the buffer shows that the writer appends instead of starting at offset
    // 0; substr(1) takes it off again. The result is read after stop(), once the writer is done
    // with the string.
    std::string out = "x";
    ByteWriter writer;
    writer.start(out);
    write_string(writer, text);
    writer.stop();
    return out.substr(1);
}

TEST_P(StringEscaping, WritesQuotedEscapedText) {
    const auto& c = GetParam();
    std::string out;
    write_string(out, c.input);
    EXPECT_EQ(out, "\"" + c.expected + "\"") << c.label;
    EXPECT_EQ(through_byte_writer(c.input), out) << c.label;
}

using namespace std::string_literals;

// A hex escape takes in all hex digits that follow it, so literals are split where the next
// character is one, as in "\xff" "b". The s suffix keeps the NUL case one byte long; a plain "\0"
// would convert to an empty string. Malformed input costs one replacement per bad byte, not per
// sequence: F0 9F 98 C3 A9 gives three, then the valid C3 A9 unchanged.
const std::vector<EscapeCase> escape_cases = {
    {"empty", "", ""},
    {"plain ascii", "SELECT 1 /* ok */ 'x'", "SELECT 1 /* ok */ 'x'"},
    {"double quote", "a\"b", "a\\\"b"},
    {"backslash", "a\\b", "a\\\\b"},
    {"line feed", "a\nb", "a\\nb"},
    {"carriage return", "a\rb", "a\\rb"},
    {"tab", "a\tb", "a\\tb"},
    {"nul", "\0"s, "\\u0000"},
    {"backspace has no short form", "\b", "\\u0008"},
    {"form feed has no short form", "\f", "\\u000c"},
    {"escape", "\x1b", "\\u001b"},
    {"unit separator", "\x1f", "\\u001f"},
    {"space is plain", " ", " "},
    {"less than", "<", "\\u003c"},
    {"greater than", ">", "\\u003e"},
    {"ampersand", "&", "\\u0026"},
    {"html tag", "<script>a&b</script>", "\\u003cscript\\u003ea\\u0026b\\u003c/script\\u003e"},
    {"delete is plain", "\x7f", "\x7f"},
    {"slash and apostrophe are plain", "/'", "/'"},
    {"consecutive escapes", "\"\"\n\n", "\\\"\\\"\\n\\n"},
    {"escapes at both ends", "<x>", "\\u003cx\\u003e"},
    {"line separator", "a\xe2\x80\xa8" "b", "a\\u2028b"},
    {"paragraph separator", "\xe2\x80\xa9", "\\u2029"},
    {"neighbours of the separators are plain", "\xe2\x80\xa7\xe2\x80\xaa", "\xe2\x80\xa7\xe2\x80\xaa"},
    {"two-byte character", "caf\xc3\xa9", "caf\xc3\xa9"},
    {"three-byte character", "\xe2\x82\xac", "\xe2\x82\xac"},
    {"four-byte character", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    {"encoded replacement character", "\xef\xbf\xbd", "\xef\xbf\xbd"},
    {"last before surrogates", "\xed\x9f\xbf", "\xed\x9f\xbf"},
    {"first after surrogates", "\xee\x80\x80", "\xee\x80\x80"},
    {"highest code point", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
    {"stray 0xff", "a\xff" "b", "a\\ufffdb"},
    {"stray 0xfe", "\xfe", "\\ufffd"},
    {"lone continuation byte", "\x80", "\\ufffd"},
    {"overlong two-byte C0", "\xc0\x80", "\\ufffd\\ufffd"},
    {"overlong two-byte C1", "\xc1\xbf", "\\ufffd\\ufffd"},
    {"overlong three-byte", "\xe0\x80\xaf", "\\ufffd\\ufffd\\ufffd"},
    {"overlong four-byte", "\xf0\x80\x80\xaf", "\\ufffd\\ufffd\\ufffd\\ufffd"},
    {"high surrogate", "\xed\xa0\x80", "\\ufffd\\ufffd\\ufffd"},
    {"low surrogate", "\xed\xbf\xbf", "\\ufffd\\ufffd\\ufffd"},
    {"above U+10FFFF", "\xf4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"},
    {"lead byte F5", "\xf5\x80\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"},
    {"truncated at the end", "a\xe2\x82", "a\\ufffd\\ufffd"},
    {"truncated before ascii", "\xe2\x82x", "\\ufffd\\ufffdx"},
    {"truncated four-byte before a valid one", "\xf0\x9f\x98\xc3\xa9", "\\ufffd\\ufffd\\ufffd\xc3\xa9"},
    {"truncated before an escape", "\xc3<", "\\ufffd\\u003c"},
    {"lead byte followed by a lead byte", "\xc3\xc3\xa9", "\\ufffd\xc3\xa9"},
};

// Without a name generator the tests are numbered by position, so inserting a case renumbers those
// after it. The label is what identifies a case in a failure.
INSTANTIATE_TEST_SUITE_P(Table, StringEscaping, ::testing::ValuesIn(escape_cases));

TEST(WriteString, AppendsToWhatIsAlreadyThere) {
    std::string out = "cb(";
    write_string(out, "x<");
    EXPECT_EQ(out, "cb(\"x\\u003c\"");
}

TEST(WriteString, AllControlBytesUseLowercaseHex) {
    for (int byte = 0; byte < 0x20; ++byte) {
        // These three have the short forms \n, \r and \t, which the table above covers.
        if (byte == '\n' || byte == '\r' || byte == '\t') continue;
        std::string out;
        // The count-and-character constructor makes byte 0 a one-character string. The longest
        // expected text is two quotes and six characters, which with the terminator takes 9 of the
        // 16 bytes.
        write_string(out, std::string(1, static_cast<char>(byte)));
        char expected[16];
        std::snprintf(expected, sizeof expected, "\"\\u%04x\"", byte);
        EXPECT_EQ(out, expected) << "byte " << byte;
    }
}

struct ValueCase {
    const char* label;
    Value value;
    std::string expected;
};
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.label; }

class ValueWriting : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueWriting, WritesCompactJson) {
    const auto& c = GetParam();
    EXPECT_EQ(to_json(c.value), c.expected) << c.label;
}

// Key order is that of unsigned bytes: B (0x42), a (0x61), b (0x62), and 0xc3 after z (0x7a).
// Comparing as signed char would put the non-ASCII key first. The int64 minimum is here because
// its magnitude does not fit in an int64, so negating it before printing would overflow.
const std::vector<ValueCase> value_cases = {
    {"empty map", Map{}, "{}"},
    {"empty list", List{}, "[]"},
    {"zero", Value(0), "0"},
    {"negative", Value(-42), "-42"},
    {"int64 max", Value(std::numeric_limits<std::int64_t>::max()), "9223372036854775807"},
    {"int64 min", Value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
    {"true", Value(true), "true"},
    {"false", Value(false), "false"},
    {"text", Value("a\"b"), "\"a\\\"b\""},
    {"keys in byte order", Map{{"b", 1}, {"a", 2}, {"B", 3}}, "{\"B\":3,\"a\":2,\"b\":1}"},
    {"prefix before longer key", Map{{"ab", 1}, {"a", 2}, {"a\x7f", 3}}, "{\"a\":2,\"ab\":1,\"a\x7f\":3}"},
    {"non-ascii keys after ascii", Map{{"\xc3\xa9", 1}, {"z", 2}}, "{\"z\":2,\"\xc3\xa9\":1}"},
    {"keys are escaped", Map{{"<k>", "v"}}, "{\"\\u003ck\\u003e\":\"v\"}"},
    {"list keeps its order", List{Value(3), Value("x"), Value(false), List{}, Map{}}, "[3,\"x\",false,[],{}]"},
    {"envelope data",
     Map{{"rows", List{Map{{"id", 1}, {"name", "a"}}, Map{{"id", 2}, {"name", ""}, {"ok", true}}}}},
     "{\"rows\":[{\"id\":1,\"name\":\"a\"},{\"id\":2,\"name\":\"\",\"ok\":true}]}"},
    {"deep nesting", Map{{"a", Map{{"b", List{List{Map{{"c", Map{}}}}}}}}}, "{\"a\":{\"b\":[[{\"c\":{}}]]}}"},
};

INSTANTIATE_TEST_SUITE_P(Table, ValueWriting, ::testing::ValuesIn(value_cases));

TEST(Write, AppendsToWhatIsAlreadyThere) {
    std::string out = "{\"data\":";
    // The expected text closes just the map written here; the outer object stays open, as write
    // adds nothing beyond its value.
    write(out, Map{{"k", List{Value(1)}}});
    EXPECT_EQ(out, "{\"data\":{\"k\":[1]}");
}

TEST(Write, LongTextWithSparseEscapesKeepsEveryByte) {
    // Long runs are copied in blocks; the bytes around each escape must survive.
    std::string input;
    std::string expected;
    for (int i = 0; i < 1000; ++i) {
        input += "abc\xc3\xa9" "defgh";
        expected += "abc\xc3\xa9" "defgh";
        // True for 143 of the 1000 rounds, which leaves runs of 70 plain bytes between escapes and
        // 50 after the last. The invalid 0xff sits directly after an escaped character, so two
        // replacements in a row are covered too.
        if (i % 7 == 0) {
            input += "<\xff";
            expected += "\\u003c\\ufffd";
        }
    }
    EXPECT_EQ(to_json(Value(input)), "\"" + expected + "\"");
}

}  // namespace
}  // namespace velq::json
