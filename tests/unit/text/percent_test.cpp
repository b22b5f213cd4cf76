/*
 * Checks percent-decoding with one table whose entries drive several functions at once. Each text
 * is decoded with "+" as a blank and as itself, and the same results then test has_valid_escapes
 * and percent_decodes_to. One bad escape anywhere refuses the whole text.
 */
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
    // Entries must set both results or neither: as_path is dereferenced below on the strength of
    // as_query alone.
    if (c.as_query) {
        EXPECT_TRUE(percent_decodes_to(c.text, *c.as_query, Plus::blank));
        EXPECT_TRUE(percent_decodes_to(c.text, *c.as_path, Plus::itself));
        EXPECT_FALSE(percent_decodes_to(c.text, *c.as_query + "x", Plus::blank));
        // substr(1) throws std::out_of_range on an empty string, so the test with the first byte
        // missing needs this guard.
        if (!c.as_query->empty()) {
            EXPECT_FALSE(percent_decodes_to(c.text, c.as_query->substr(1), Plus::blank));
        }
    }
}

// Decoding runs once: "%2541" yields "%41", not "A". "%%41" fails because the first "%" is
// followed by "%4", which is no pair of hex digits. "%2B" gives "+" in both readings, as a decoded
// plus is not turned into a blank.
INSTANTIATE_TEST_SUITE_P(
    Table, PercentDecode,
    ::testing::Values(DecodeCase{"", "", ""}, DecodeCase{"plain", "plain", "plain"},
                      DecodeCase{"a+b", "a b", "a+b"}, DecodeCase{"%2B", "+", "+"},
                      DecodeCase{"%41%6a%7e%7E", "Aj~~", "Aj~~"}, DecodeCase{"%00%FF", "\0\xff"s, "\0\xff"s},
                      DecodeCase{"%", std::nullopt, std::nullopt}, DecodeCase{"%4", std::nullopt, std::nullopt},
                      DecodeCase{"a%4g", std::nullopt, std::nullopt}, DecodeCase{"%zz", std::nullopt, std::nullopt},
                      DecodeCase{"ok%20then%", std::nullopt, std::nullopt},
                      DecodeCase{"%%41", std::nullopt, std::nullopt}, DecodeCase{"%2541", "%41", "%41"}));

}  // namespace
}  // namespace velq::text
