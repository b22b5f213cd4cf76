/*
 * Checks that isSelectStatement tells a query from a command by the opening characters alone:
 * SELECT in any letter case followed directly by one space. Each StatementCase pairs a text with
 * the expected answer.
 */
#include <gtest/gtest.h>

#include "app/routes/routes.hpp"

namespace velq::routes {
namespace {

struct StatementCase {
    std::string statement;
    bool query;
};

class SelectStatement : public ::testing::TestWithParam<StatementCase> {};

TEST_P(SelectStatement, DecidesQueryOrCommand) { EXPECT_EQ(isSelectStatement(GetParam().statement), GetParam().query); }

// The bytes C5 BF are U+017F, the long s, which matches S when case is ignored. Doubled, the
// second one stands where E belongs, so that text is refused.
INSTANTIATE_TEST_SUITE_P(
    Statements, SelectStatement,
    ::testing::Values(StatementCase{"SELECT 1", true}, StatementCase{"select 1", true}, StatementCase{"SeLeCt x", true},
                      StatementCase{"SELECT ", true}, StatementCase{"\xC5\xBF" "elect 1", true},
                      StatementCase{"\xC5\xBF\xC5\xBF" "lect 1", false}, StatementCase{" SELECT 1", false},
                      StatementCase{"SELECT\t1", false}, StatementCase{"SELECT\n1", false},
                      StatementCase{"SELECT", false}, StatementCase{"(SELECT 1)", false},
                      StatementCase{"WITH x AS (SELECT 1) SELECT * FROM x", false},
                      StatementCase{"-- c\nSELECT 1", false}, StatementCase{"SELECTED 1", false},
                      StatementCase{"\xEF\xBC\xB3" "ELECT 1", false},  // fullwidth S is no S
                      StatementCase{"", false}));

}  // namespace
}  // namespace velq::routes
