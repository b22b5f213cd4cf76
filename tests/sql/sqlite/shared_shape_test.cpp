// Which texts share a prepared statement with others that differ only in the
// values they compare or insert, and the shape they share; and which are one
// statement that changes rows.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/sql/sqlite/shared_shape.hpp"

namespace velq::sql::sqlite {
namespace {

// Runs two table-driven suites over SQL texts, calling shared_shape and is_single_change as plain
// functions on strings, so no database is opened. Each row of a table holds a text and the answer
// expected for it; the parameterised test takes one row, calls the function and compares. The two
// answers are independent: an INSERT with RETURNING or with a placeholder has no shared shape, yet
// counts as a single change. Rows share no state, so they can run in any order or alone.
struct ShapeCase {
    const char* name;
    // A std::string and not a char pointer, because one case has a NUL byte inside and needs its
    // length kept.
    std::string text;
    std::optional<std::string> shape;  // nothing: the text is prepared as it is
    // The values taken out, in the order of the placeholders that replace them. Left empty where
    // no shape is expected, since the test returns before comparing them.
    Params values;
};
// GoogleTest finds this by argument-dependent lookup and prints the case by its name; without it
// the parameter would be shown as raw bytes.
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class SharedShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(SharedShapes, AreFoundOnlyWhereABoundValueIsTheSame) {
    const ShapeCase& c = GetParam();
    const std::optional<SharedShape> shape = shared_shape(c.text);
    // Must be an ASSERT: it ends the test when only one side has a shape, so the dereference of
    // c.shape below never meets an empty optional. On failure it prints the shape that was wrongly
    // found, or else the text whose shape was missed.
    ASSERT_EQ(shape.has_value(), c.shape.has_value()) << (shape ? shape->text : c.text);
    if (!shape) return;
    // Text and values are checked separately because each can be wrong alone. For "values (1, -2),
    // (3, NULL)" the shape is "values (?, -?), (?, NULL)" with 1, 2, 3: the minus sign stays in
    // the text, so the bound value is 2, and NULL is no value to take out.
    EXPECT_EQ(shape->text, *c.shape);
    EXPECT_EQ(shape->values, c.values);
}

// The explicit length keeps what follows the NUL: 27 characters before it, the NUL itself and 15
// after make 43. Built from the literal alone, the string would end at the NUL and be an ordinary
// lookup that has a shape. Change the length together with the text.
const std::string nul_inside("SELECT a FROM t WHERE b = 1\0; DELETE FROM t", 43);

// In a SELECT, values are taken only after "=" or "==" in the outermost WHERE, up to ORDER BY or
// UNION; brackets, comments and quoted names stay as written. Whole numbers of up to 18 digits
// qualify, which always fit 64 bits; 19 digits are left even when they would fit. In an INSERT,
// values standing directly in a VALUES row are taken, so "(abs(5), 1.5, (6), 7)" would give up
// only the 7. A placeholder already in the text rules out a shape. GoogleTest needs each name
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Texts, SharedShapes,
    ::testing::Values(
        ShapeCase{"KeyLookup", "SELECT * FROM items WHERE id = 5", "SELECT * FROM items WHERE id = ?", {5}},
        ShapeCase{"SeveralAndDoubleEquals", "select a from t where a == 12 and b=7;",
                  "select a from t where a == ? and b=?;", {12, 7}},
        ShapeCase{"Zero", "SELECT a FROM t WHERE a = 0", "SELECT a FROM t WHERE a = ?", {0}},
        ShapeCase{"EighteenDigits", "SELECT a FROM t WHERE a = 999999999999999999", "SELECT a FROM t WHERE a = ?",
                  {999999999999999999}},
        ShapeCase{"CommentsAndNamesAreLeft",
                  "SELECT a FROM t /* WHERE a = 1 */ WHERE -- a = 2\n s = 'a = 3' AND \"x = 4\" = 5",
                  "SELECT a FROM t /* WHERE a = 1 */ WHERE -- a = 2\n s = ? AND \"x = 4\" = ?",
                  {std::string("a = 3"), std::int64_t{5}}},
        ShapeCase{"ResultColumnsAreLeft", "SELECT a = 5 FROM t WHERE b = 6", "SELECT a = 5 FROM t WHERE b = ?", {6}},
        ShapeCase{"OnlyUpToOrderBy", "SELECT a FROM t WHERE b = 1 ORDER BY a = 2 LIMIT 3",
                  "SELECT a FROM t WHERE b = ? ORDER BY a = 2 LIMIT 3", {1}},
        ShapeCase{"OnlyTheFirstOfACompound", "SELECT a FROM t WHERE b = 1 UNION SELECT c FROM u WHERE d = 2",
                  "SELECT a FROM t WHERE b = ? UNION SELECT c FROM u WHERE d = 2", {1}},
        ShapeCase{"NothingInBrackets", "SELECT a FROM t WHERE b IN (SELECT c FROM u WHERE d = 4) AND (e = 5) AND f = 6",
                  "SELECT a FROM t WHERE b IN (SELECT c FROM u WHERE d = 4) AND (e = 5) AND f = ?", {6}},
        ShapeCase{"SubqueryInAResultColumn", "SELECT (SELECT x FROM u WHERE y = 1), a = 5 FROM t", std::nullopt, {}},
        ShapeCase{"NothingBeforeWhere", "SELECT * FROM t JOIN u ON t.a = 1 WHERE u.b = 2",
                  "SELECT * FROM t JOIN u ON t.a = 1 WHERE u.b = ?", {2}},
        ShapeCase{"DollarInsideAName", "SELECT a$b FROM t WHERE a$b = 3", "SELECT a$b FROM t WHERE a$b = ?", {3}},
        ShapeCase{"AnyLetterCase", "SeLeCt a FrOm t wHeRe a = 9", "SeLeCt a FrOm t wHeRe a = ?", {9}},
        ShapeCase{"OtherComparisons", "SELECT a FROM t WHERE a < 5 OR a <= 5 OR a >= 5 OR a != 5 OR a <> 5 OR a IS 5",
                  std::nullopt, {}},
        ShapeCase{"SignedNumbers", "SELECT a FROM t WHERE a = -5 OR a = +5", std::nullopt, {}},
        ShapeCase{"NotWholeNumbers", "SELECT a FROM t WHERE a = 1.5 OR a = 1e3 OR a = 0x10 OR a = .5", std::nullopt,
                  {}},
        ShapeCase{"LeadingZero", "SELECT a FROM t WHERE a = 007", std::nullopt, {}},
        ShapeCase{"NineteenDigits", "SELECT a FROM t WHERE a = 1234567890123456789", std::nullopt, {}},
        ShapeCase{"NumberThenLetters", "SELECT a FROM t WHERE a = 5abc", std::nullopt, {}},
        ShapeCase{"OwnPlaceholder", "SELECT a FROM t WHERE a = ? AND b = 5", std::nullopt, {}},
        ShapeCase{"NamedPlaceholders", "SELECT a FROM t WHERE a = :x OR a = @y OR a = $z AND b = 5", std::nullopt, {}},
        ShapeCase{"WithClause", "WITH x AS (SELECT 1 AS a) SELECT * FROM x WHERE a = 1", std::nullopt, {}},
        ShapeCase{"Explain", "EXPLAIN SELECT a FROM t WHERE a = 1", std::nullopt, {}},
        ShapeCase{"TwoStatements", "SELECT a FROM t WHERE a = 1; SELECT 2", std::nullopt, {}},
        ShapeCase{"TrailingComment", "SELECT a FROM t WHERE a = 1; -- done", "SELECT a FROM t WHERE a = ?; -- done",
                  {1}},
        ShapeCase{"UnclosedString", "SELECT a FROM t WHERE a = 1 AND s = 'x", std::nullopt, {}},
        ShapeCase{"UnclosedBracket", "SELECT a FROM t WHERE a = 1 AND (s = 2", std::nullopt, {}},
        ShapeCase{"ClosedTooOften", "SELECT a FROM t WHERE a = 1)", std::nullopt, {}},
        ShapeCase{"NulByte", nul_inside, std::nullopt, {}},
        ShapeCase{"Strings", "SELECT a FROM t WHERE s = 'it''s' AND b = x'01' AND c = \"q\"",
                  "SELECT a FROM t WHERE s = ? AND b = x'01' AND c = \"q\"", {std::string("it's")}},
        ShapeCase{"NothingToTakeOut", "SELECT a FROM t WHERE s = b", std::nullopt, {}},
        ShapeCase{"InsertRow", "INSERT INTO events (i4, t, ts) VALUES (7, 'a''b', '2024-06-01 12:00:00')",
                  "INSERT INTO events (i4, t, ts) VALUES (?, ?, ?)",
                  {std::int64_t{7}, std::string("a'b"), std::string("2024-06-01 12:00:00")}},
        ShapeCase{"InsertRowsIntoASchema", "insert into main.\"t\" values (1, -2), (3, NULL);",
                  "insert into main.\"t\" values (?, -?), (?, NULL);", {1, 2, 3}},
        ShapeCase{"InsertLeavesNestedAndOtherValues",
                  "INSERT INTO t VALUES (abs(5), x'01', 1.5, \"q\", CURRENT_TIMESTAMP, (6), 7)",
                  "INSERT INTO t VALUES (abs(5), x'01', 1.5, \"q\", CURRENT_TIMESTAMP, (6), ?)", {7}},
        ShapeCase{"InsertWithUpsert", "INSERT INTO t VALUES (1) ON CONFLICT DO NOTHING", std::nullopt, {}},
        ShapeCase{"InsertReturning", "INSERT INTO t VALUES (1) RETURNING id", std::nullopt, {}},
        ShapeCase{"InsertSelect", "INSERT INTO t SELECT 1", std::nullopt, {}},
        ShapeCase{"InsertOrReplace", "INSERT OR REPLACE INTO t VALUES (1)", std::nullopt, {}},
        ShapeCase{"InsertDefaultValues", "INSERT INTO t DEFAULT VALUES", std::nullopt, {}},
        ShapeCase{"InsertWithPlaceholder", "INSERT INTO t VALUES (?, 1)", std::nullopt, {}},
        ShapeCase{"TwoInserts", "INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)", std::nullopt, {}},
        ShapeCase{"InsertUnclosedRow", "INSERT INTO t VALUES (1, 2", std::nullopt, {}},
        ShapeCase{"UpdateIsLeft", "UPDATE t SET a = 1 WHERE b = 2", std::nullopt, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// One statement that changes rows, and nothing else, may share a transaction with others.
struct ChangeCase {
    const char* name;
    // Holds its length, as the NUL case below needs.
    std::string text;
    bool single_change;
};
// Needed besides the overload for ShapeCase, as GoogleTest picks the printer by the parameter's
// type.
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class SingleChanges : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(SingleChanges, AreOneStatementThatChangesRows) {
    // The text is added to the message because a failure would otherwise show only two booleans.
    EXPECT_EQ(is_single_change(GetParam().text), GetParam().single_change) << GetParam().text;
}

// A semicolon ends the statement only outside strings, quoted names and comments, so 'x;y' and
// "c;" do not split the UPDATE, and a closing semicolon with a comment after it is still one
// statement. Anything more than that gives false, even a COMMIT. The first keyword decides the
// rest: a WITH gives false although a DELETE follows it. Unclosed strings and unbalanced brackets
// give false too. In the NUL case 13 characters, the NUL and 14 more make the 28 passed as length;
// a shorter length could cut it down to a plain DELETE, which is true.
INSTANTIATE_TEST_SUITE_P(
    Texts, SingleChanges,
    ::testing::Values(ChangeCase{"Insert", "INSERT INTO t VALUES (1)", true},
                      ChangeCase{"InsertSelectAnyCase", "insert or rollback into t select 1;", true},
                      ChangeCase{"Replace", "REPLACE INTO t VALUES (1)", true},
                      ChangeCase{"UpdateWithStringsAndBrackets", "UPDATE t SET a = 'x;y' WHERE b = (SELECT \"c;\")", true},
                      ChangeCase{"DeleteWithComments", "/* all */ DELETE FROM t; -- done\n", true},
                      ChangeCase{"Returning", "INSERT INTO t VALUES (1) RETURNING id", true},
                      ChangeCase{"Placeholder", "INSERT INTO t VALUES (?)", true},
                      ChangeCase{"NamedPlaceholder", "UPDATE t SET a = :v", true},
                      ChangeCase{"TwoChanges", "DELETE FROM t; DELETE FROM u", false},
                      ChangeCase{"ChangeThenCommit", "UPDATE t SET a = 1; COMMIT", false},
                      ChangeCase{"WithClause", "WITH x AS (SELECT 1) DELETE FROM t", false},
                      ChangeCase{"Select", "SELECT a FROM t WHERE a = 1", false},
                      ChangeCase{"Begin", "BEGIN", false},
                      ChangeCase{"Vacuum", "VACUUM", false},
                      ChangeCase{"Pragma", "PRAGMA journal_mode = WAL", false},
                      ChangeCase{"Attach", "ATTACH 'other.db' AS other", false},
                      ChangeCase{"Create", "CREATE TABLE t(a)", false},
                      ChangeCase{"UnclosedString", "INSERT INTO t VALUES ('x", false},
                      ChangeCase{"ClosedTooOften", "INSERT INTO t VALUES (1))", false},
                      ChangeCase{"UnclosedBracket", "INSERT INTO t VALUES ((1)", false},
                      ChangeCase{"NulByte", std::string("DELETE FROM t\0; DROP TABLE u", 28), false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velq::sql::sqlite
