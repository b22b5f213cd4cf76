// The SQLite database text as read at start-up: which _pragma values pass, and
// the messages of those that do not.

#include "platform/sql/sqlite/database_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velq::sql::sqlite {
namespace {

struct PragmaCase {
    const char* name;
    std::string value;                       // as written after "_pragma=" (URL-encoded)
    std::optional<std::string> statement;    // what runs; empty: refused
};

class PragmaValues : public ::testing::TestWithParam<PragmaCase> {};

TEST_P(PragmaValues, OnlyOnePragmaCallPasses) {
    const PragmaCase& c = GetParam();
    Result<OpenTarget> target = parse_database_text("velq.db?_pragma=" + c.value);
    if (c.statement) {
        ASSERT_TRUE(target) << target.error().message;
        // Comparing the whole vector also rules out a second statement slipping in.
        EXPECT_EQ(target.value().pragmas, std::vector<std::string>{*c.statement});
        // For a plain path the options are cut off; a "file:" text keeps them, as the last test
        // shows.
        EXPECT_EQ(target.value().filename, "velq.db");
    } else {
        ASSERT_FALSE(target);
        // The message quotes the value as it was written, still encoded: foreign_keys(1%3B)
        // appears with %3B and not with a semicolon.
        EXPECT_EQ(target.error().message,
                  "invalid database option \"_pragma=" + c.value +
                      "\": _pragma takes NAME(VALUE), NAME of letters, digits and _ not starting with a digit, "
                      "VALUE not empty and without \";\"");
    }
}

// The rules apply to the decoded value. %28 and %29 therefore work as parentheses, while %3B is
// refused as a semicolon and %00 as a NUL. A plus sign decodes to a blank, which is fine inside
// the parentheses but not between name and parenthesis. The outer pair must close at the very end,
// so x((1)) passes and foreign_keys(1)x does not.
INSTANTIATE_TEST_SUITE_P(
    Table, PragmaValues,
    ::testing::Values(
        PragmaCase{"Plain", "journal_mode(WAL)", "PRAGMA journal_mode(WAL)"},
        PragmaCase{"Number", "busy_timeout(10000)", "PRAGMA busy_timeout(10000)"},
        PragmaCase{"UnderscoresAndDigits", "_x9_(1)", "PRAGMA _x9_(1)"},
        PragmaCase{"Decoded", "application_id%2842%29", "PRAGMA application_id(42)"},
        PragmaCase{"PlusIsABlank", "cache_size(+-2000)", "PRAGMA cache_size( -2000)"},
        PragmaCase{"QuotedValue", "journal_mode('wal')", "PRAGMA journal_mode('wal')"},
        PragmaCase{"ParenthesesInside", "x((1))", "PRAGMA x((1))"},
        PragmaCase{"Unclosed", "journal_mode(", std::nullopt},
        PragmaCase{"NoValue", "foreign_keys", std::nullopt},
        PragmaCase{"EmptyValue", "foreign_keys()", std::nullopt},
        PragmaCase{"Empty", "", std::nullopt},
        PragmaCase{"NoName", "(1)", std::nullopt},
        PragmaCase{"NameStartsWithDigit", "1x(1)", std::nullopt},
        PragmaCase{"SchemaPrefix", "main.journal_mode(WAL)", std::nullopt},
        PragmaCase{"BlankBeforeParenthesis", "foreign_keys%20(1)", std::nullopt},
        PragmaCase{"NonAsciiName", "f%C3%A9(1)", std::nullopt},
        PragmaCase{"TextAfterTheCall", "foreign_keys(1)x", std::nullopt},
        PragmaCase{"Semicolon", "foreign_keys(1%3B)", std::nullopt},
        PragmaCase{"SecondStatement", "foreign_keys(1)%3BDROP%20TABLE%20t(1)", std::nullopt},
        PragmaCase{"Nul", "foreign_keys(1%00)", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(DatabaseText, MalformedEscapeIsRefusedAnywhereInTheOptions) {
    // A percent sign needs two hex digits after it: "%2(" has one, "%zz" and "%=" have none. The
    // second and third texts show that options other than _pragma are checked too.
    for (const char* text : {"velq.db?_pragma=foreign_keys%2(1)", "velq.db?mode=%zz", "file:velq.db?%=1"}) {
        Result<OpenTarget> target = parse_database_text(text);
        ASSERT_FALSE(target) << text;
        EXPECT_TRUE(target.error().message.starts_with("invalid escape in database option \"")) << target.error().message;
    }
}

TEST(DatabaseText, OtherOptionsAndEmptyPiecesPass) {
    // The doubled "&" leaves an empty piece, which is skipped. The semicolon in other=x;y is
    // allowed because the ban concerns _pragma values, and it does not split the option either.
    Result<OpenTarget> target = parse_database_text("file:velq.db?mode=ro&&_pragma=foreign_keys(1)&other=x;y");
    ASSERT_TRUE(target) << target.error().message;
    EXPECT_EQ(target.value().filename, "file:velq.db?mode=ro&&_pragma=foreign_keys(1)&other=x;y");
    EXPECT_EQ(target.value().pragmas, std::vector<std::string>{"PRAGMA foreign_keys(1)"});
}

}  // namespace
}  // namespace velq::sql::sqlite
