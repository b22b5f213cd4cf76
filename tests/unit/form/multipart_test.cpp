/*
 * Checks which values are read from a multipart/form-data body and when the whole body is refused.
 * The helpers part, field and close assemble bodies around the fixed boundary XyZ. The table runs
 * them through parse_multipart, which returns the collected values or nothing. The tests after it
 * cover the byte limit on values, the limit on their number, the visiting function
 * for_each_multipart_value and unusual boundaries.
 */
#include "platform/form/multipart.hpp"
#include "platform/form/query_string.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/form_values.hpp"

namespace velq::form {
namespace {

using test::parse_multipart;

using Entries = std::vector<std::pair<std::string, std::string>>;
using namespace std::string_literals;

// The final CRLF belongs to the next delimiter, not to the content, so a value comes back exactly
// as given. The result is not a complete body until close is appended.
std::string part(std::string_view headers, std::string_view content) {
    return "--XyZ\r\n" + std::string(headers) + "\r\n\r\n" + std::string(content) + "\r\n";
}
// The name goes between the quotes unescaped; a name with a quote or backslash in it has to be
// written through part.
std::string field(std::string_view name, std::string_view content) {
    return part("Content-Disposition: form-data; name=\"" + std::string(name) + "\"", content);
}
const std::string close = "--XyZ--\r\n";

struct MultipartCase {
    const char* label;
    std::string body;
    // An empty list is a different outcome: the body is well formed but has no part that counts as
    // a value.
    std::optional<Entries> expected;  // empty when the body must be rejected
};
void PrintTo(const MultipartCase& c, std::ostream* os) { *os << c.label; }

class MultipartParsing : public ::testing::TestWithParam<MultipartCase> {};

TEST_P(MultipartParsing, YieldsNamedValueParts) {
    const auto& c = GetParam();
    auto values = parse_multipart(c.body, "XyZ");
    // Stops the test on a mismatch, so expected is dereferenced below only when it holds a list.
    ASSERT_EQ(values.has_value(), c.expected.has_value());
    if (values) {
        EXPECT_EQ(values->entries(), *c.expected);
    }
}

// Parts that are files, lack a usable name or have another or unparsable disposition are passed
// over, while broken structure refuses the body. "--XyZx" and "--XyZ-x" inside a value are content
// because the boundary runs on into other text, but "--XyZ junk" after a part is an error. Before
// the first delimiter such a line is just preamble. When the first delimiter ends in a bare LF, a
// CR before a later LF is content, so the second value there is "2\r".
const std::vector<MultipartCase> cases = {
    {"values in body order", field("sql", "SELECT 1") + field("api_key", "k") + field("sql", "x") + close,
     Entries{{"sql", "SELECT 1"}, {"api_key", "k"}, {"sql", "x"}}},
    {"no parts at all", close, Entries{}},
    {"empty value", field("sql", "") + close, Entries{{"sql", ""}}},
    {"empty part with its boundary right after the headers",
     "--XyZ\r\nContent-Disposition: form-data; name=a\r\n\r\n--XyZ--", Entries{{"a", ""}}},
    {"value keeps line ends and boundary look-alikes",
     field("v", "line1\r\nline2\r\n--XyZx\r\n--XyZ-x") + close, Entries{{"v", "line1\r\nline2\r\n--XyZx\r\n--XyZ-x"}}},
    {"binary value", field("v", "\0\xff\r"s) + close, Entries{{"v", "\0\xff\r"s}}},
    {"preamble and epilogue ignored", "This is a preamble\r\n--XyZ is not it\r\n" + field("a", "1") + close + "epilogue",
     Entries{{"a", "1"}}},
    {"close delimiter without line end", field("a", "1") + "--XyZ--", Entries{{"a", "1"}}},
    {"blanks after the boundary", "--XyZ \t\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n--XyZ-- \r\n",
     Entries{{"a", "1"}}},
    {"bare line feeds",
     "--XyZ\nContent-Disposition: form-data; name=a\n\n1\n--XyZ\ncontent-disposition: form-data; name=b\n\n2\r\n--XyZ--\n",
     Entries{{"a", "1"}, {"b", "2\r"}}},
    {"header names and type in any case", part("CONTENT-DISPOSITION: Form-Data; NAME=\"sql\"", "v") + close,
     Entries{{"sql", "v"}}},
    {"other headers are fine", part("Content-Type: text/plain\r\nContent-Disposition: form-data; name=a", "1") + close,
     Entries{{"a", "1"}}},
    {"folded disposition header", part("Content-Disposition: form-data;\r\n name=\"a\"", "1") + close,
     Entries{{"a", "1"}}},
    {"quoted name with escapes", part("Content-Disposition: form-data; name=\"a\\\"b\"", "1") + close,
     Entries{{"a\"b", "1"}}},
    {"file part ignored",
     part("Content-Disposition: form-data; name=\"f\"; filename=\"a.txt\"\r\nContent-Type: text/plain", "data") +
         field("a", "1") + close,
     Entries{{"a", "1"}}},
    {"empty file name is still a file", part("Content-Disposition: form-data; name=f; filename=\"\"", "x") + close,
     Entries{}},
    {"extended file name is a file", part("Content-Disposition: form-data; name=f; filename*=UTF-8''a.txt", "x") + close,
     Entries{}},
    {"part without name ignored", part("Content-Disposition: form-data", "x") + field("a", "1") + close,
     Entries{{"a", "1"}}},
    {"part with empty name ignored", field("", "x") + close, Entries{}},
    {"part without disposition ignored", part("Content-Type: text/plain", "x") + close, Entries{}},
    {"part without headers ignored", "--XyZ\r\n\r\nx\r\n" + close, Entries{}},
    {"other disposition ignored", part("Content-Disposition: attachment; name=a", "x") + close, Entries{}},
    {"unparsable disposition ignored", part("Content-Disposition: form-data; name=\"a", "x") + close, Entries{}},
    {"empty body", "", std::nullopt},
    {"no delimiter at all", "just text\r\n", std::nullopt},
    {"no close delimiter", field("a", "1"), std::nullopt},
    {"body cut inside a part", field("a", "1") + "--XyZ\r\nContent-Disposition: form-data; name=b\r\n\r\nhalf",
     std::nullopt},
    {"headers never end", "--XyZ\r\nContent-Disposition: form-data; name=a\r\n", std::nullopt},
    {"header line without colon", part("Content-Disposition form-data", "x") + close, std::nullopt},
    {"header name with a blank", part("Content Disposition: form-data; name=a", "x") + close, std::nullopt},
    {"continuation line first", part(" name=a", "x") + close, std::nullopt},
    {"junk after a boundary", field("a", "1") + "--XyZ junk\r\n" + close, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Table, MultipartParsing, ::testing::ValuesIn(cases));

// The values use 6 + 4 = 10 bytes, exactly the limit passed in. Names are not counted, since a and
// b would bring the sum to 12.
TEST(MultipartLimit, ValuesMayFillTheLimitExactly) {
    std::string body = field("a", std::string(6, 'x')) + field("b", std::string(4, 'y')) + close;
    auto values = parse_multipart(body, "XyZ", 10);
    ASSERT_TRUE(values);
    EXPECT_EQ(values->size(), 2u);
}

// Here 6 + 5 = 11 bytes exceed 10, and the first value, which would fit, is lost as well.
TEST(MultipartLimit, OneByteOverTheLimitDropsEverything) {
    std::string body = field("a", std::string(6, 'x')) + field("b", std::string(5, 'y')) + close;
    EXPECT_FALSE(parse_multipart(body, "XyZ", 10));
}

// The file and the nameless part carry 100 bytes each, and the 10 bytes of a still fit the limit
// of 10.
TEST(MultipartLimit, FilesAndUncountedPartsDoNotUseTheLimit) {
    std::string body = part("Content-Disposition: form-data; name=f; filename=a.bin", std::string(100, 'f')) +
                       part("Content-Disposition: form-data", std::string(100, 'n')) + field("a", "0123456789") +
                       close;
    auto values = parse_multipart(body, "XyZ", 10);
    ASSERT_TRUE(values);
    EXPECT_EQ(values->entries(), (Entries{{"a", "0123456789"}}));
}

TEST(MultipartLimit, MoreThanTenThousandPartsCountAsNone) {
    std::string body;
    // Empty values keep the byte total at zero, so only the number of parts can trip a limit. The
    // body is left unclosed so that one more field can be added below.
    for (std::size_t i = 0; i < parameter_limit; ++i) body += field("a", "");
    auto values = parse_multipart(body + close, "XyZ");
    ASSERT_TRUE(values);
    EXPECT_EQ(values->size(), parameter_limit);
    EXPECT_FALSE(parse_multipart(body + field("a", "") + close, "XyZ"));
}

// Two good parts precede the bad delimiter, yet the callback must not run for them. The ending
// therefore has to be known before the first value is handed out, and callers need not undo
// partial work.
TEST(MultipartVisit, NothingIsVisitedWhenTheBodyEndsBadly) {
    std::size_t visited = 0;
    auto count = [&](std::string_view, std::string_view) { ++visited; };
    EXPECT_FALSE(for_each_multipart_value(field("a", "1") + field("b", "2") + "--XyZ junk\r\n", "XyZ", count));
    EXPECT_EQ(visited, 0u);
    EXPECT_TRUE(for_each_multipart_value(field("a", "1") + field("b", "2") + close, "XyZ", count));
    // The counter carries over from the first call, so 2 also relies on that call having added
    // nothing.
    EXPECT_EQ(visited, 2u);
}

TEST(MultipartLimit, DefaultLimitIsFortyTwoMebibytes) {
    // 42 * 1024 * 1024 = 44,040,192.
    EXPECT_EQ(multipart_value_limit, 44'040'192u);
}

TEST(MultipartBoundary, EmptyBoundaryIsRejected) {
    // With an empty boundary this body would be well formed: "--" opens a part, a blank line ends
    // its absent headers, and "----" closes. The refusal thus comes from the boundary itself.
    EXPECT_FALSE(parse_multipart("--\r\n\r\n\r\n----", ""));
}

// The boundary is matched as plain bytes, including its inner blank and the characters that have a
// meaning in patterns.
TEST(MultipartBoundary, BoundaryWithBlanksAndPunctuation) {
    const std::string boundary = "a b'()+_,-./:=?";
    std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=sql\r\n\r\nv\r\n--" + boundary + "--";
    auto values = parse_multipart(body, boundary);
    ASSERT_TRUE(values);
    EXPECT_EQ(values->entries(), (Entries{{"sql", "v"}}));
}

}  // namespace
}  // namespace velq::form
