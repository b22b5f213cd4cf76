/*
 * Pins down the .env grammar by running parse on texts held in memory. ParsedCase tables give a
 * text and its exact entries in order, and FailedCase tables give the kind of failure and the line
 * it is reported on. The tables are grouped by topic, and each group is instantiated on one of two
 * fixtures, for success or for failure. The plain tests at the end cover the longest accepted line
 * and the equality of LF and CRLF files.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/dotenv/dotenv.hpp"

namespace velq::dotenv {
namespace {

struct ParsedCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique within its table.
    std::string name;
    std::string text;
    Entries expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the short name instead of dumping
// the object's bytes.
void PrintTo(const ParsedCase& c, std::ostream* os) { *os << c.name; }

class DotenvParse : public testing::TestWithParam<ParsedCase> {};

TEST_P(DotenvParse, Entries) {
    ParseOutcome outcome = parse(GetParam().text);
    ASSERT_TRUE(outcome.ok()) << "failed at line " << outcome.line;
    EXPECT_EQ(outcome.entries, GetParam().expected);
}

// The first '=' or ':' splits the line, so A:B=C gives key A with value B=C. The word export is
// cut only at the very start of the line, with or without a blank after it: exportA=1 yields A,
// while a leading space keeps "export A" whole. Spaces around the key go, but tabs stay.
INSTANTIATE_TEST_SUITE_P(
    Separators, DotenvParse,
    testing::Values(
        ParsedCase{"plain", "A=1\n", {{"A", "1"}}},
        ParsedCase{"blanks_around_equals", "A = 1", {{"A", "1"}}},
        ParsedCase{"colon", "A: 1", {{"A", "1"}}},
        ParsedCase{"colon_before_equals_wins", "A:B=C", {{"A", "B=C"}}},
        ParsedCase{"url_after_equals", "APP_URL=http://localhost:8080/a?b=c",
                   {{"APP_URL", "http://localhost:8080/a?b=c"}}},
        ParsedCase{"equals_in_value", "A=b=c", {{"A", "b=c"}}},
        ParsedCase{"nothing_after_separator", "A=\nB:", {{"A", ""}, {"B", ""}}},
        ParsedCase{"empty_key_accepted", "=x", {{"", "x"}}},
        ParsedCase{"export_and_blank", "export A=1", {{"A", "1"}}},
        ParsedCase{"export_glued", "exportA=1", {{"A", "1"}}},
        ParsedCase{"export_after_leading_blank_stays", " export A=1", {{"export A", "1"}}},
        ParsedCase{"export_alone_is_empty_key", "export=1", {{"", "1"}}},
        ParsedCase{"tab_in_key_stays", "\tA\t=1", {{"\tA\t", "1"}}}),
    [](const auto& info) { return info.param.name; });

// Only spaces are trimmed from a value, and quotes are looked for after that. In A=\t'x' the tab
// remains first, so the quotes are ordinary text. Tabs do count as blank when deciding whether a
// line is empty or a comment.
INSTANTIATE_TEST_SUITE_P(
    Blanks, DotenvParse,
    testing::Values(
        ParsedCase{"empty_file", "", {}},
        ParsedCase{"only_blank_and_comment_lines", "\n   \n\t\n# c\n  \t# c=1\n", {}},
        ParsedCase{"inner_blanks_kept_outer_removed", "A=  x  y  ", {{"A", "x  y"}}},
        ParsedCase{"tabs_at_value_ends_stay", "A= \tx\t ", {{"A", "\tx\t"}}},
        ParsedCase{"quotes_recognised_after_trimming", "A=  'x'  ", {{"A", "x"}}},
        ParsedCase{"tab_hides_quotes", "A=\t'x'", {{"A", "\t'x'"}}}),
    [](const auto& info) { return info.param.name; });

// A '#' starts a comment unless quotes are open, and needs no blank before it. Quotes are judged
// on the segments between hashes: "A=1 #c #it's" splits into "A=1 ", "c " and "it's". The middle
// one is dropped, but the last opens a quote and is kept, giving "1 #it's".
INSTANTIATE_TEST_SUITE_P(
    Comments, DotenvParse,
    testing::Values(
        ParsedCase{"after_blank", "A=1 # note", {{"A", "1"}}},
        ParsedCase{"attached_to_value", "A=1#note", {{"A", "1"}}},
        ParsedCase{"inside_double_quotes", "A=\"a#b\"", {{"A", "a#b"}}},
        ParsedCase{"inside_single_quotes", "A='a#b'", {{"A", "a#b"}}},
        ParsedCase{"after_quoted_hash", "A=\"a#b\" # c", {{"A", "a#b"}}},
        ParsedCase{"balanced_quotes_in_one_segment", "A=\"x\" #c", {{"A", "x"}}},
        ParsedCase{"lone_apostrophe_keeps_rest", "A=it's #1", {{"A", "it's #1"}}},
        ParsedCase{"several_hashes_in_quotes", "A='#a#b#' #c", {{"A", "#a#b#"}}},
        ParsedCase{"segment_opening_a_quote_stays", "A=1 #c #it's", {{"A", "1 #it's"}}}),
    [](const auto& info) { return info.param.name; });

// Quotes count only when the value's first and last characters are the same quote mark, so "x" y
// keeps its marks. Single quotes leave everything literal. Double quotes turn \n and \r into
// control characters and drop the backslash before other characters, except one at the very end.
// An escaped backslash is used up as a pair: \\n becomes a backslash and the letter n, not a line
// feed.
INSTANTIATE_TEST_SUITE_P(
    Quotes, DotenvParse,
    testing::Values(
        ParsedCase{"single_is_literal", "B=2\nA='x\\ny $B ${B}'", {{"B", "2"}, {"A", "x\\ny $B ${B}"}}},
        ParsedCase{"double_turns_n_and_r", "A=\"a\\nb\\rc\"", {{"A", "a\nb\rc"}}},
        ParsedCase{"unquoted_keeps_backslash_n", "A=a\\nb", {{"A", "a\\nb"}}},
        ParsedCase{"double_drops_other_backslashes", "A=\"a\\\"b\\\\c\\x\"", {{"A", "a\"b\\cx"}}},
        ParsedCase{"escaped_backslash_before_n", "A=\"\\\\n\"", {{"A", "\\n"}}},
        ParsedCase{"trailing_backslash_stays", "A=\"x\\\"", {{"A", "x\\"}}},
        ParsedCase{"mismatched_quotes_are_text", "A='x\"", {{"A", "'x\""}}},
        ParsedCase{"quote_then_text_is_unquoted", "A=\"x\" y", {{"A", "\"x\" y"}}},
        ParsedCase{"empty_quotes", "A=\"\"\nB=''", {{"A", ""}, {"B", ""}}},
        ParsedCase{"single_character_untouched", "A=\"\nB=$\nC=\\", {{"A", "\""}, {"B", "$"}, {"C", "\\"}}},
        ParsedCase{"apostrophe_inside_double", "A=\"it's\"", {{"A", "it's"}}}),
    [](const auto& info) { return info.param.name; });

// A reference takes the longest run of name characters and reads only entries from earlier lines;
// an unknown name gives nothing. Thus A=1 followed by A=$A$A gives 11. A repeated key replaces the
// value in its first position, yet B=$A between the two keeps the old value. Braces need not
// match, and an opening parenthesis is swallowed while the closing one stays, so $(A) gives "1)".
// Of several backslashes before a dollar only the last is removed.
INSTANTIATE_TEST_SUITE_P(
    References, DotenvParse,
    testing::Values(
        ParsedCase{"plain_braced_and_quoted", "A=1\nB=$A\nC=${A}x\nD=\"x$A\"",
                   {{"A", "1"}, {"B", "1"}, {"C", "1x"}, {"D", "x1"}}},
        ParsedCase{"longest_name", "A=1\nB=$AB\nC=${A}B", {{"A", "1"}, {"B", ""}, {"C", "1B"}}},
        ParsedCase{"undefined_is_empty", "B=x${NOPE}y", {{"B", "xy"}}},
        ParsedCase{"environment_not_consulted", "B=<$PATH><$HOME>", {{"B", "<><>"}}},
        ParsedCase{"later_line_not_visible", "B=$A\nA=1", {{"B", ""}, {"A", "1"}}},
        ParsedCase{"digits_are_a_name", "B=$1x\nC='$1'\nD=\\$1", {{"B", "x"}, {"C", "$1"}, {"D", "$1"}}},
        ParsedCase{"lower_case_is_not_a_name", "a=1\nB=$a", {{"a", "1"}, {"B", "$a"}}},
        ParsedCase{"escaped_dollar", "A=1\nB=\\$A\nC=\\${A}\nD=\"\\$A\"",
                   {{"A", "1"}, {"B", "$A"}, {"C", "${A}"}, {"D", "$A"}}},
        ParsedCase{"escape_only_before_dollar", "A=1\nB=C:\\dir\\$A\\x", {{"A", "1"}, {"B", "C:\\dir$A\\x"}}},
        ParsedCase{"double_backslash_before_dollar", "A=1\nB=\\\\$A", {{"A", "1"}, {"B", "\\$A"}}},
        ParsedCase{"unmatched_braces", "A=1\nB=${A\nC=$A}", {{"A", "1"}, {"B", "1"}, {"C", "1"}}},
        ParsedCase{"dollar_without_name", "A=1\nB=$$A\nC=${}\nD=$ x",
                   {{"A", "1"}, {"B", "$1"}, {"C", "${}"}, {"D", "$ x"}}},
        ParsedCase{"paren_is_consumed_with_a_name", "A=1\nB=$(A)\nC=$(x",
                   {{"A", "1"}, {"B", "1)"}, {"C", "$(x"}}},
        ParsedCase{"duplicate_key_reference_between", "A=1\nB=$A\nA=2\nC=$A",
                   {{"A", "2"}, {"B", "1"}, {"C", "2"}}},
        ParsedCase{"self_reference_sees_earlier_value", "A=1\nA=$A$A", {{"A", "11"}}}),
    [](const auto& info) { return info.param.name; });

// One CR is removed from the end of a line, so "1\r\r\n" keeps a CR in the value. The BOM literal
// is split because a hex escape would otherwise take in the following A as a digit. The byte case
// passes explicit lengths, 6 for the text and 3 for the value, to carry the NUL.
INSTANTIATE_TEST_SUITE_P(
    Lines, DotenvParse,
    testing::Values(
        ParsedCase{"cr_at_end_of_file_removed", "A=1\r", {{"A", "1"}}},
        ParsedCase{"only_one_cr_removed", "A=1\r\r\n", {{"A", "1\r"}}},
        ParsedCase{"lone_cr_does_not_end_line", "A=1\rB=2", {{"A", "1\rB=2"}}},
        ParsedCase{"bom_stays_in_first_key", "\xEF\xBB\xBF" "A=1", {{"\xEF\xBB\xBF" "A", "1"}}},
        ParsedCase{"bytes_taken_as_they_are", std::string("A=\xFF\x00\xC3\n", 6),
                   {{"A", std::string("\xFF\x00\xC3", 3)}}}),
    [](const auto& info) { return info.param.name; });

struct FailedCase {
    std::string name;
    std::string text;
    Failure failure;
    // Counted from 1.
    std::size_t line;
};

void PrintTo(const FailedCase& c, std::ostream* os) { *os << c.name; }

class DotenvParseFailure : public testing::TestWithParam<FailedCase> {};

TEST_P(DotenvParseFailure, FailureAndLine) {
    ParseOutcome outcome = parse(GetParam().text);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.failure, GetParam().failure);
    EXPECT_EQ(outcome.line, GetParam().line);
    // Entries read before the bad line must not be handed out.
    EXPECT_TRUE(outcome.entries.empty());
}

// The comment is cut before the separator is sought, so A#B=1 shrinks to A and has none. In
// "\r\r\n" one CR is removed and the other is left as text, which makes the line neither blank nor
// valid.
INSTANTIATE_TEST_SUITE_P(
    Separators, DotenvParseFailure,
    testing::Values(
        FailedCase{"word_without_separator", "A=1\nWORD\nB=2", Failure::no_separator, 2},
        FailedCase{"hash_in_key_cuts_separator", "A#B=1", Failure::no_separator, 1},
        FailedCase{"export_alone", "export", Failure::no_separator, 1},
        FailedCase{"bom_before_comment", "\xEF\xBB\xBF# comment\nA=1", Failure::no_separator, 1},
        FailedCase{"carriage_return_is_not_blank", "A=1\n\r\r\nB=2", Failure::no_separator, 2}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Lengths, DotenvParseFailure,
    testing::Values(
        FailedCase{"line_of_65536", std::string(65536, 'x') + "\n", Failure::line_too_long, 1},
        FailedCase{"last_line_of_65536", "A=1\n" + std::string(65536, 'x'),
                   Failure::line_too_long, 2},
        FailedCase{"cr_counts_towards_limit", "A=" + std::string(65533, 'x') + "\r\n",
                   Failure::line_too_long, 1},
        FailedCase{"limit_checked_before_parsing", "WORD\n" + std::string(65536, '#'), Failure::line_too_long, 2}),
    [](const auto& info) { return info.param.name; });

TEST(DotenvLines, LineOf65535BytesIsRead) {
    std::string value(65533, 'x');
    // All three lines are exactly 65535 bytes without the LF: 2 + 65533, the same again at the end
    // of the file, and 2 + 65532 + 1 for the CR, which is why that value is one byte shorter.
    for (std::string text : {"A=" + value + "\n", "A=" + value, "A=" + value.substr(1) + "\r\n"}) {
        ParseOutcome outcome = parse(text);
        ASSERT_TRUE(outcome.ok()) << text.size();
        ASSERT_EQ(outcome.entries.size(), 1u);
        EXPECT_EQ(outcome.entries[0].second.size(), text.ends_with("\r\n") ? 65532u : 65533u);
    }
}

TEST(DotenvLines, CrlfReadsLikeLf) {
    const std::string lf =
        "# settings\n"
        "export SERVER_HOST=127.0.0.1\n"
        "SERVER_PORT: 8080 # default\n"
        "\n"
        "APP_URL=\"http://$SERVER_HOST:${SERVER_PORT}/\"\n"
        "DB_PASSWORD='p#ss'\n"
        "MULTI=\"a\\nb\"\n";
    std::string crlf;
    for (char c : lf) {
        // Only real line ends get a CR. The \n inside MULTI is a backslash and a letter in the
        // text, so it passes through unchanged.
        if (c == '\n') crlf.push_back('\r');
        crlf.push_back(c);
    }
    ParseOutcome from_lf = parse(lf);
    ParseOutcome from_crlf = parse(crlf);
    ASSERT_TRUE(from_lf.ok());
    ASSERT_TRUE(from_crlf.ok());
    EXPECT_EQ(from_lf.entries, from_crlf.entries);
    EXPECT_EQ(from_lf.entries, (Entries{{"SERVER_HOST", "127.0.0.1"},
                                        {"SERVER_PORT", "8080"},
                                        {"APP_URL", "http://127.0.0.1:8080/"},
                                        {"DB_PASSWORD", "p#ss"},
                                        {"MULTI", "a\nb"}}));
}

}  // namespace
}  // namespace velq::dotenv
