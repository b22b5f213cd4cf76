/*
 * Checks how a header value of the Content-Type or Content-Disposition kind is split into a type
 * and its parameters. Each table row gives a header and either the exact result or a refusal of
 * the whole header. A final test covers looking up a parameter in a parsed result.
 */
#include "platform/form/media_type.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace velq::form {
namespace {

using Parameters = std::vector<std::pair<std::string, std::string>>;

struct MediaCase {
    const char* label;
    std::string header;
    // A refused row leaves parameters empty, and they are not compared.
    std::optional<std::string> type;  // empty when the header is malformed
    Parameters parameters;
};
void PrintTo(const MediaCase& c, std::ostream* os) { *os << c.label; }

class MediaTypeParsing : public ::testing::TestWithParam<MediaCase> {};

TEST_P(MediaTypeParsing, ParsesTypeAndParameters) {
    const auto& c = GetParam();
    auto parsed = parse_media_type(c.header);
    ASSERT_EQ(parsed.has_value(), c.type.has_value()) << c.header;
    // Reached without a value only when the row expects a refusal, so the dereferences below
    // always have an object.
    if (!parsed) return;
    EXPECT_EQ(parsed->type, *c.type);
    EXPECT_EQ(parsed->parameters, c.parameters);
}

// The type and parameter names are lower-cased while values keep their case and order. A type may
// lack a slash, as in form-data, but "text/" with nothing after the slash is refused. One trailing
// semicolon is allowed, two are not. A repeated name is merged if the values agree, so a=1; A=1
// gives one entry, whereas a=1; a=2 refuses the header. An empty value must be quoted: a="" passes
// and a= fails.
const std::vector<MediaCase> cases = {
    {"bare type", "application/json", "application/json", {}},
    {"type lower-cased, value kept",
     " Application/X-WWW-Form-URLEncoded ; Charset=UTF-8",
     "application/x-www-form-urlencoded",
     {{"charset", "UTF-8"}}},
    {"quoted value with escapes", "multipart/form-data; boundary=\"a b\\\"c\\\\d\"", "multipart/form-data",
     {{"boundary", "a b\"c\\d"}}},
    {"quoted value with separators", "multipart/form-data; boundary=\"x;y=z\"", "multipart/form-data",
     {{"boundary", "x;y=z"}}},
    {"empty quoted value", "text/plain; a=\"\"", "text/plain", {{"a", ""}}},
    {"several parameters with blanks", "text/plain ; a = 1 ;b=2", "text/plain", {{"a", "1"}, {"b", "2"}}},
    {"trailing semicolon", "text/plain;", "text/plain", {}},
    {"type without subtype", "form-data; name=\"sql\"; filename=\"a.txt\"", "form-data",
     {{"name", "sql"}, {"filename", "a.txt"}}},
    {"same value twice", "text/plain; a=1; A=1", "text/plain", {{"a", "1"}}},
    {"empty", "", std::nullopt, {}},
    {"missing type", "/plain", std::nullopt, {}},
    {"missing subtype", "text/", std::nullopt, {}},
    {"two slashes", "text/plain/x", std::nullopt, {}},
    {"blank inside type", "te xt/plain", std::nullopt, {}},
    {"parameter without value", "text/plain; a", std::nullopt, {}},
    {"parameter with empty value", "text/plain; a=", std::nullopt, {}},
    {"parameter without name", "text/plain; =1", std::nullopt, {}},
    {"unterminated quote", "text/plain; a=\"open", std::nullopt, {}},
    {"missing separator", "text/plain; a=1 b=2", std::nullopt, {}},
    {"two semicolons", "text/plain;;", std::nullopt, {}},
    {"conflicting repeat", "text/plain; a=1; a=2", std::nullopt, {}},
};

INSTANTIATE_TEST_SUITE_P(Table, MediaTypeParsing, ::testing::ValuesIn(cases));

// The header spells the name in capitals, but the stored name is lower case, so that is the form
// to ask for. An absent name gives a null pointer, hence the check before the dereference.
TEST(MediaTypeParameter, LooksUpByLowerCaseName) {
    auto parsed = parse_media_type("multipart/form-data; BOUNDARY=xyz");
    ASSERT_TRUE(parsed);
    ASSERT_NE(parsed->parameter("boundary"), nullptr);
    EXPECT_EQ(*parsed->parameter("boundary"), "xyz");
    EXPECT_EQ(parsed->parameter("charset"), nullptr);
}

}  // namespace
}  // namespace velq::form
