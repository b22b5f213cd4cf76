/*
 * Checks the decoding of URL query strings into name and value pairs. The same table is run
 * through two paths: decode_query, which gathers decoded values, and QueryPieces, which finds the
 * usable pieces once and is then walked together with the text. Further tests cover the limit on
 * the number of pieces, comparing an escaped name with a plain one, and fetching the first value
 * of a name.
 */
#include "platform/form/query_string.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/form_values.hpp"

namespace velq::form {
namespace {

using test::decode_query;
using test::Values;
using Entries = std::vector<std::pair<std::string, std::string>>;
using namespace std::string_literals;

struct QueryCase {
    const char* label;
    std::string text;
    Entries expected;
    // Set for a raw ';' only; an encoded %3B is ordinary data.
    bool had_semicolon = false;
};
void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.label; }

class QueryDecoding : public ::testing::TestWithParam<QueryCase> {};

TEST_P(QueryDecoding, DecodesPiecesInOrder) {
    const auto& c = GetParam();
    EXPECT_EQ(decode_query(c.text).entries(), c.expected);
    EXPECT_EQ(QueryPieces(c.text).had_semicolon(), c.had_semicolon);
}

// The pieces found once give the same values as scanning the text.
TEST_P(QueryDecoding, PiecesFoundOnceAgreeWithTheScan) {
    const auto& c = GetParam();
    const QueryPieces pieces(c.text);
    Entries found;
    // QueryPieces holds offsets rather than a copy, so the very text it was built from must be
    // passed in again.
    pieces.for_each(c.text, [&](const EscapedPair& pair) {
        // Dereferenced without a check because pieces with a bad escape were already left out when
        // the text was scanned.
        found.emplace_back(*unescape(pair.name), *unescape(pair.value));
        return true;
    });
    EXPECT_EQ(found, c.expected);
    EXPECT_EQ(pieces.size(), c.expected.size());
    EXPECT_EQ(pieces.memory(), 0u);  // a few pieces live in the object itself
}

// Pieces are split at '&' before anything is decoded, and a raw semicolon discards its whole
// piece: "sql=a;b&x=1" leaves only x. A bad escape in the name or the value likewise drops that
// piece and no other. Empty pieces vanish, but "=x" stays with an empty name and "flag" with an
// empty value. Decoded bytes may be anything, NUL included.
const std::vector<QueryCase> cases = {
    {"empty", "", {}},
    {"two names", "a=1&b=2", {{"a", "1"}, {"b", "2"}}},
    {"repeated name keeps text order", "sql=first&x=y&sql=second", {{"sql", "first"}, {"x", "y"}, {"sql", "second"}}},
    {"semicolon piece skipped whole", "sql=a;b&x=1", {{"x", "1"}}, true},
    {"semicolon in a name", "a;b&x=1", {{"x", "1"}}, true},
    {"lone semicolon", ";", {}, true},
    {"encoded semicolon decodes", "sql=a%3Bb", {{"sql", "a;b"}}},
    {"plus is a space", "q=a+b&c+d=e", {{"q", "a b"}, {"c d", "e"}}},
    {"encoded plus stays plus", "q=1%2B1", {{"q", "1+1"}}},
    {"hex digits of either case", "%41%6a=%7e%7E", {{"Aj", "~~"}}},
    {"bad hex skips the piece", "a=%zz&b=2", {{"b", "2"}}},
    {"bad hex in the name", "%zz=1&b=2", {{"b", "2"}}},
    {"one hex digit at the end", "b=2&a=%4", {{"b", "2"}}},
    {"lone percent", "a=%&b=2", {{"b", "2"}}},
    {"percent with one good digit", "a=%4g&b=2", {{"b", "2"}}},
    {"empty pieces skipped", "&&a=1&&b=2&", {{"a", "1"}, {"b", "2"}}},
    {"no equals sign", "flag&a=1", {{"flag", ""}, {"a", "1"}}},
    {"empty value", "a=", {{"a", ""}}},
    {"empty name", "=x", {{"", "x"}}},
    {"split at the first equals", "a=b=c", {{"a", "b=c"}}},
    {"bytes need not be utf-8", "%FF=%00%80", {{"\xff", "\0\x80"s}}},
    {"raw bytes pass through", "k=\xc3\xa9<>", {{"k", "\xc3\xa9<>"}}},
};

INSTANTIATE_TEST_SUITE_P(Table, QueryDecoding, ::testing::ValuesIn(cases));

// A name present with an empty value gives a pointer to "", and only an absent name gives null.
TEST(QueryValues, FirstFindsTheEarliestValue) {
    Values values = decode_query("sql=&sql=SELECT+1");
    ASSERT_NE(values.first("sql"), nullptr);
    EXPECT_EQ(*values.first("sql"), "");
    EXPECT_EQ(values.first("missing"), nullptr);
}

}  // namespace
}  // namespace velq::form

namespace velq::form {
namespace {

using test::decode_query;

// The text is needed twice, once to find the offsets and once to read through them.
std::optional<std::string> first_query_value(std::string_view text, std::string_view name) {
    return QueryPieces(text).first_value(text, name);
}

// "p0=0&p1=1&..." with `count` pieces.
std::string pieces(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += (i ? "&p" : "p") + std::to_string(i) + "=" + std::to_string(i);
    return text;
}

TEST(ParameterLimit, TenThousandPiecesCount) {
    const std::string text = pieces(parameter_limit);
    EXPECT_EQ(decode_query(text).size(), parameter_limit);
    // Numbering starts at 0, so p9999 is the last of 10,000 pieces.
    EXPECT_EQ(first_query_value(text, "p9999"), "9999");
    // Offsets only: 12 bytes a piece, not the text again.
    const QueryPieces found(text);
    EXPECT_EQ(found.size(), parameter_limit);
    // The bound comes to 240,000 bytes, twice the bare offsets, so storage that grows by doubling
    // still passes.
    EXPECT_LE(found.memory(), 2 * 12 * parameter_limit);
}

TEST(ParameterLimit, OneMorePieceCountsAsNone) {
    // The second text has 10,000 empty pieces before a=1. They yield no values but still count, so
    // a=1 is piece 10,001 and the whole query is treated as empty, not cut off at the limit.
    for (const std::string& text : {pieces(parameter_limit + 1), std::string(parameter_limit, '&') + "a=1"}) {
        EXPECT_TRUE(decode_query(text).empty());
        EXPECT_EQ(QueryPieces(text).size(), 0u);
        EXPECT_EQ(QueryPieces(text).memory(), 0u);
        EXPECT_EQ(first_query_value(text, "p0"), std::nullopt);
        EXPECT_EQ(first_query_value(text, "a"), std::nullopt);
    }
}

// The semicolon sits in the piece past the limit, so the scan for it must cover the full text even
// when no pieces are kept.
TEST(ParameterLimit, ASemicolonCountsAlsoOverTheLimit) {
    EXPECT_TRUE(QueryPieces(std::string(parameter_limit, '&') + "a;b").had_semicolon());
    EXPECT_FALSE(QueryPieces(std::string(parameter_limit, '&') + "a%3Bb").had_semicolon());
}

// Only the escaped side is decoded. That is why "a+b" equals the plain "a b" but not the plain
// "a+b".
struct EqualsCase {
    const char* escaped;
    const char* plain;
    bool equal;
};
void PrintTo(const EqualsCase& c, std::ostream* os) { *os << c.escaped << " vs " << c.plain; }

class UnescapedEquals : public ::testing::TestWithParam<EqualsCase> {};

TEST_P(UnescapedEquals, ComparesTheDecodedText) {
    const auto& c = GetParam();
    EXPECT_EQ(unescaped_equals(c.escaped, c.plain), c.equal);
}

INSTANTIATE_TEST_SUITE_P(Table, UnescapedEquals,
                         ::testing::Values(EqualsCase{"sql", "sql", true}, EqualsCase{"%73ql", "sql", true},
                                           EqualsCase{"api%5Fkey", "api_key", true}, EqualsCase{"a+b", "a b", true},
                                           EqualsCase{"a%2Bb", "a+b", true}, EqualsCase{"sq", "sql", false},
                                           EqualsCase{"sqlx", "sql", false}, EqualsCase{"%73q", "sql", false},
                                           EqualsCase{"", "", true}, EqualsCase{"a+b", "a+b", false}));

TEST(FirstQueryValue, TakesTheFirstUsablePiece) {
    // The first piece falls to its semicolon and the second to its bad escape. In the third %71 is
    // q, so the name reads sql and its value x+y becomes "x y"; sql=z comes too late.
    EXPECT_EQ(first_query_value("sql=a;b&sql=%zz&s%71l=x+y&sql=z", "sql"), "x y");
    // An empty first value is an answer and does not make the search go on to sql=1.
    EXPECT_EQ(first_query_value("sql=&sql=1", "sql"), "");
    EXPECT_EQ(first_query_value("flag", "flag"), "");
    EXPECT_EQ(first_query_value("a=1", "sql"), std::nullopt);
}

}  // namespace
}  // namespace velq::form
