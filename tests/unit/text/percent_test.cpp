#include "platform/text/percent.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velq::text {
namespace {

using namespace std::string_literals;

struct DecodeCase {
    std::string text;
    std::optional<std::string> as_query;  // "+" is a blank
    std::optional<std::string> as_path;   // "+" is itself
};
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class PercentDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PercentDecode, DecodesOrRefusesTheWholeText) {
    const DecodeCase& c = GetParam();
    EXPECT_EQ(percent_decode(c.text, Plus::blank), c.as_query);
    EXPECT_EQ(percent_decode(c.text, Plus::itself), c.as_path);
    EXPECT_EQ(has_valid_escapes(c.text), c.as_query.has_value());
    if (c.as_query) {
        EXPECT_TRUE(percent_decodes_to(c.text, *c.as_query, Plus::blank));
        EXPECT_TRUE(percent_decodes_to(c.text, *c.as_path, Plus::itself));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PercentDecode,
    ::testing::Values(DecodeCase{"", "", ""}, DecodeCase{"plain", "plain", "plain"},
                      DecodeCase{"a+b", "a b", "a+b"}, DecodeCase{"%2B", "+", "+"},
                      DecodeCase{"%41%6a%7e%7E", "Aj~~", "Aj~~"}, DecodeCase{"%00%FF", "\0\xff"s, "\0\xff"s},
                      DecodeCase{"%", std::nullopt, std::nullopt}, DecodeCase{"%4", std::nullopt, std::nullopt},
                      DecodeCase{"a%4g", std::nullopt, std::nullopt}, DecodeCase{"%zz", std::nullopt, std::nullopt},
                      DecodeCase{"ok%20then%", std::nullopt, std::nullopt},
                      DecodeCase{"%%41", std::nullopt, std::nullopt}, DecodeCase{"%2541", "%41", "%41"}));

struct EqualsCase {
    const char* escaped;
    const char* plain;
    bool equal;
};
void PrintTo(const EqualsCase& c, std::ostream* os) { *os << c.escaped << " vs " << c.plain; }

class PercentDecodesTo : public ::testing::TestWithParam<EqualsCase> {};

TEST_P(PercentDecodesTo, ComparesTheDecodedText) {
    EXPECT_EQ(percent_decodes_to(GetParam().escaped, GetParam().plain, Plus::blank), GetParam().equal);
}

INSTANTIATE_TEST_SUITE_P(Table, PercentDecodesTo,
                         ::testing::Values(EqualsCase{"sql", "sql", true}, EqualsCase{"%73ql", "sql", true},
                                           EqualsCase{"a+b", "a b", true}, EqualsCase{"sq", "sql", false},
                                           EqualsCase{"sqlx", "sql", false}, EqualsCase{"", "", true},
                                           EqualsCase{"a+b", "a+b", false}));

}  // namespace
}  // namespace velq::text
