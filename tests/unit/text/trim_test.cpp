/*
 * Covers cutting bytes off the ends of a text and splitting a text at a separator. Trimming is
 * checked at the front, the back and both ends from one table; splitting is checked by collecting
 * the pieces that for_each_piece hands to a callback.
 */
#include "platform/text/trim.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/pieces.hpp"

namespace velq::text {
namespace {

struct TrimCase {
    std::string text;
    // A set of bytes, not a sequence: "\n " cuts "msg\n \n" down to "msg" although the order
    // differs. An empty set cuts nothing.
    std::string chars;
    std::string front, back, both;
};
void PrintTo(const TrimCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class Trim : public ::testing::TestWithParam<TrimCase> {};

TEST_P(Trim, CutsOnlyTheGivenBytesAtTheEnds) {
    const TrimCase& c = GetParam();
    EXPECT_EQ(trim_front(c.text, c.chars), c.front);
    EXPECT_EQ(trim_back(c.text, c.chars), c.back);
    EXPECT_EQ(trim(c.text, c.chars), c.both);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Trim,
    ::testing::Values(TrimCase{"", " ", "", "", ""}, TrimCase{"   ", " ", "", "", ""},
                      TrimCase{" a b ", " ", "a b ", " a b", "a b"},
                      TrimCase{"\t a \t", " ", "\t a \t", "\t a \t", "\t a \t"},  // tabs are not spaces
                      TrimCase{"\t a \t", " \t", "a \t", "\t a", "a"},
                      TrimCase{"\r\n x\n", " \t\r\n", "x\n", "\r\n x", "x"},
                      TrimCase{"msg\n \n", "\n ", "msg\n \n", "msg", "msg"}, TrimCase{"a", "", "a", "a", "a"}));

TEST(Pieces, CutsAtEverySeparatorKeepingEmptyPieces) {
    auto cut = [](std::string_view text, char separator) {
        std::vector<std::string> pieces;
        // This callback returns nothing, so the walk goes on to the end of the text.
        for_each_piece(text, separator, [&](std::string_view piece) { pieces.emplace_back(piece); });
        return pieces;
    };
    // There is one piece more than there are separators: the empty text gives one empty piece, and
    // ",a,," with three commas gives four.
    EXPECT_EQ(cut("", ','), std::vector<std::string>{""});
    EXPECT_EQ(cut("a", ','), std::vector<std::string>{"a"});
    EXPECT_EQ(cut("a, b", ','), (std::vector<std::string>{"a", " b"}));
    EXPECT_EQ(cut(",a,,", ','), (std::vector<std::string>{"", "a", "", ""}));
    EXPECT_EQ(cut("a/b", '&'), std::vector<std::string>{"a/b"});
}

TEST(Pieces, StopsWhenTheVisitSaysSo) {
    std::vector<std::string> seen;
    for_each_piece("a&b&c", '&', [&](std::string_view piece) {
        seen.emplace_back(piece);
        // Returning false ends the walk after the current piece, so "b" is still recorded and "c"
        // is not visited.
        return piece != "b";
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace velq::text
