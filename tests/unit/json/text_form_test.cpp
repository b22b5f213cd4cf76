/*
 * Checks the text form of JSON values, in which maps print as map[key:value ...] and lists as [a
 * b], with blanks between the items and no quotes around text.
 */
#include "platform/json/text_form.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace velq::json {
namespace {

struct TextFormCase {
    const char* label;
    Value value;
    std::string expected;
};
void PrintTo(const TextFormCase& c, std::ostream* os) { *os << c.label; }

class TextForm : public ::testing::TestWithParam<TextFormCase> {};

TEST_P(TextForm, PrintsLikeTheDebugLog) {
    const auto& c = GetParam();
    EXPECT_EQ(to_text_form(c.value), c.expected) << c.label;
}

// Keys sort by byte value, so "B" (0x42) comes before "a" (0x61), and "ab" falls between "a" and
// "b" whatever order the map was written in. An empty text leaves nothing after its colon, as in
// "name:".
const std::vector<TextFormCase> cases = {
    {"empty map", Map{}, "map[]"},
    {"empty list", List{}, "[]"},
    {"text is bare", Value("a b \"c\" <d>"), "a b \"c\" <d>"},
    {"booleans", List{Value(true), Value(false)}, "[true false]"},
    {"integers", List{Value(0), Value(-7), Value(std::numeric_limits<std::int64_t>::min())},
     "[0 -7 -9223372036854775808]"},
    {"keys in byte order", Map{{"b", 1}, {"a", "x"}, {"B", true}, {"ab", 2}}, "map[B:true a:x ab:2 b:1]"},
    {"rows", Map{{"rows", List{Map{{"id", 1}, {"name", "a"}}, Map{{"id", 2}, {"name", ""}}}}},
     "map[rows:[map[id:1 name:a] map[id:2 name:]]]"},
    {"no rows", Map{{"rows", List{}}}, "map[rows:[]]"},
};

INSTANTIATE_TEST_SUITE_P(Table, TextForm, ::testing::ValuesIn(cases));

}  // namespace
}  // namespace velq::json
