// Result rows written straight from a result set: key order, holders, failures
// and where a chunked writer may cut the output.

#include "app/routes/result_rows.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/sql/convert/value_cells.hpp"

namespace velq::routes {
namespace {

using namespace std::string_literals;
using sql::Bytes;
using sql::Column;
using sql::Null;
using sql::TimePoint;
using sql::Value;

// A cell as a driver holds it, or one the driver cannot read (then `unreadable`
// is the driver's message).
struct FakeCell {
    // Not explicit, so the case table can write a cell as {"x"s}.
    FakeCell(Value held) : value(std::move(held)) {}
    FakeCell(Value held, std::string message) : value(std::move(held)), unreadable(std::move(message)) {}
    Value value;
    // Empty for a cell that can be read.
    std::string unreadable;
};

using FakeRow = std::vector<FakeCell>;

// Rows held in memory, handed out cell by cell as a driver would.
class ListResult final : public sql::ResultSet {
public:
    ListResult(std::vector<Column> columns, std::vector<FakeRow> rows, sql::MaybeError end_failure)
        : columns_(std::move(columns)), rows_(std::move(rows)), end_failure_(std::move(end_failure)) {}

    const std::vector<Column>& columns() const override { return columns_; }
    bool next() override { return advance(); }
    // Stays empty here: the cells are reached only through advance() and read().
    std::vector<Value>& row() override { return values_; }
    const sql::MaybeError& error() const override { return error_; }

    // next_ is the row to hand out next and at_ the current one. The end failure reaches error()
    // only once the rows have run out, as when a connection breaks after delivering some of them.
    bool advance() override {
        if (next_ < rows_.size()) {
            at_ = next_++;
            return true;
        }
        error_ = end_failure_;
        return false;
    }
    // Needs a preceding advance() that returned true, since at_ names a row only then.
    void read(std::size_t column, sql::CellSink& out) override {
        const FakeCell& cell = rows_[at_][column];
        // The held value is not sent in this case; the sink gets the message alone.
        if (!cell.unreadable.empty()) return out.unreadable(cell.unreadable);
        sql::convert::send(cell.value, out);
    }

private:
    std::vector<Column> columns_;
    std::vector<FakeRow> rows_;
    sql::MaybeError end_failure_;
    sql::MaybeError error_;
    std::vector<Value> values_;
    std::size_t next_ = 0;
    std::size_t at_ = 0;
};

struct RowsCase {
    const char* name;
    std::vector<Column> columns;
    std::vector<FakeRow> rows;
    sql::MaybeError end_failure;
    // Either the JSON list and its debug text form, or the failure.
    std::string json;
    std::string text_form;
    // Not empty for a case that must fail; json and text_form are then not compared.
    std::string failure;
};
// Found by GoogleTest through the argument's namespace, so messages show the case's name.
void PrintTo(const RowsCase& c, std::ostream* os) { *os << c.name; }

const TimePoint kTime{2006, 1, 2, 15, 4, 5, 0, 0};

// The index counts from 0 in the order of the query's columns, not of the sorted keys: "z" before
// "a" in the query has index 0.
std::string scan_failure(int index, const std::string& name, const std::string& cause) {
    return "sql: Scan error on column index " + std::to_string(index) + ", name \"" + name + "\": " + cause;
}

// Keys sort by byte, so "B" precedes "a". The column's type name decides the form: under INT4 the
// text "12" becomes the number 12, under BOOL 1 becomes true and "F" false, and NULL becomes 0,
// false or an empty string. In JSON the byte FF turns into U+FFFD and <, > and & are escaped,
// while the text form keeps them raw.
const std::vector<RowsCase> cases = {
    {"KeysInByteOrderAndTheRightmostDuplicateWins",
     {{"b", "TEXT"}, {"a", "INT4"}, {"B", "BOOL"}, {"a", "TEXT"}},
     {{{"x"s}, {std::int64_t{5}}, {true}, {"y"s}}},
     {},
     R"([{"B":true,"a":"y","b":"x"}])",
     "[map[B:true a:y b:x]]",
     ""},
    {"EachColumnTakesTheFormOfItsHolder",
     {{"i", "INT4"}, {"in", "INT4"}, {"it", "INT4"}, {"b", "BOOL"}, {"bn", "BOOL"}, {"bw", "BOOL"},
      {"r", "REAL"}, {"t", "DATETIME"}, {"x", "BLOB"}, {"n", ""}, {"q", "TEXT"}},
     {{{std::int64_t{-7}}, {Null{}}, {"12"s}, {std::int64_t{1}}, {Null{}}, {"F"s},
       {2.5}, {kTime}, {Bytes{"\xff" "a"}}, {Null{}}, {"<\"&\n>"s}}},
     {},
     R"([{"b":true,"bn":false,"bw":false,"i":-7,"in":0,"it":12,"n":"","q":"\u003c\"\u0026\n\u003e","r":"2.5",)"
     R"("t":"2006-01-02T15:04:05Z","x":"\ufffda"}])",
     "[map[b:true bn:false bw:false i:-7 in:0 it:12 n: q:<\"&\n> r:2.5 t:2006-01-02T15:04:05Z x:\xff" "a]]",
     ""},
    {"KeysAreEscaped",
     {{"q\"<", "TEXT"}, {"", "TEXT"}},
     {{{"1"s}, {"2"s}}, {{"3"s}, {"4"s}}},
     {},
     R"([{"":"2","q\"\u003c":"1"},{"":"4","q\"\u003c":"3"}])",
     "[map[:2 q\"<:1] map[:4 q\"<:3]]",
     ""},
    {"RowsWithoutColumns", {}, {{}, {}}, {}, "[{},{}]", "[map[] map[]]", ""},
    {"NoRows", {{"a", "TEXT"}}, {}, {}, "[]", "[]", ""},
    {"AHiddenDuplicateStillFails",
     {{"n", "BOOL"}, {"n", "TEXT"}},
     {{{std::int64_t{2}}, {"x"s}}},
     {},
     "", "",
     scan_failure(0, "n", "sql/driver: couldn't convert 2 into type bool")},
    {"TheFirstFailingColumnByIndexNamesTheError",
     {{"z", "BOOL"}, {"a", "INT4"}},
     {{{"yes"s}, {"q"s}}},
     {},
     "", "",
     scan_failure(0, "z", R"(sql/driver: couldn't convert "yes" into type bool)")},
    {"AnUnreadableCellWinsOverAnUnconvertibleOne",
     {{"a", "BOOL"}, {"b", "DATE"}},
     {{{std::int64_t{5}}, {Null{}, "mysql: cannot read DATE value \"2024-00-10\""}}},
     {},
     "", "",
     "mysql: cannot read DATE value \"2024-00-10\""},
    {"GoodRowsBeforeAFailureAreNotReplied",
     {{"v", "INT4"}},
     {{{std::int64_t{1}}}, {{std::int64_t{2}}}, {{1.5}}},
     {},
     "", "",
     scan_failure(0, "v", R"(converting driver.Value type float64 ("1.5") to a int64: invalid syntax)")},
    {"AFailureAfterTheLastRow",
     {{"v", "TEXT"}},
     {{{"a"s}}},
     sql::Error{"pq: division by zero"},
     "", "",
     "pq: division by zero"},
};

class ResultRows : public ::testing::TestWithParam<RowsCase> {};

TEST_P(ResultRows, AreWrittenOrFail) {
    const RowsCase& c = GetParam();
    ListResult result(c.columns, c.rows, c.end_failure);
    std::string out;
    std::string text_form;
    sql::MaybeError failure = write_rows(result, out, &text_form);
    // A row fails by its lowest-index column that does not convert, even one hidden by a later
    // duplicate key, but an unreadable cell further right takes precedence. What out holds after a
    // failure is not checked.
    if (!c.failure.empty()) {
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message, c.failure);
        return;
    }
    // The message is streamed only when the assertion fails, so failure is dereferenced only when
    // it holds an error.
    ASSERT_FALSE(failure) << failure->message;
    EXPECT_EQ(out, c.json);
    EXPECT_EQ(text_form, c.text_form);
}

// GoogleTest wants these names unique and free of spaces and punctuation, which binds the name of
// each new case.
INSTANTIATE_TEST_SUITE_P(Cases, ResultRows, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ResultRowsInPieces, AreCutOnlyBetweenRowsAndAddUpToTheWhole) {
    std::vector<FakeRow> rows;
    for (int i = 0; i < 40; ++i) rows.push_back({{std::int64_t{i}}, {"row " + std::to_string(i)}});
    const std::vector<Column> columns = {{"i", "INT4"}, {"t", "TEXT"}};

    ListResult whole_result(columns, rows, {});
    std::string expected;
    ASSERT_FALSE(write_rows(whole_result, expected, nullptr));

    // A limit of 1 allows a cut at every chance, 64 puts several rows in a piece, and 1 << 20
    // exceeds the whole output, so one call must finish it.
    for (std::size_t limit : {std::size_t{1}, std::size_t{64}, std::size_t{1} << 20}) {
        ListResult result(columns, rows, {});
        std::string out;
        RowsWriter writer(result, out, nullptr);
        std::string joined;
        std::size_t pieces = 0;
        while (!writer.done()) {
            ASSERT_FALSE(writer.write(limit));
            if (!writer.done()) {
                // Only the last piece may fall short of the limit.
                EXPECT_GE(out.size(), limit);
                // The opening bracket alone already satisfies a limit of 1. Since other pieces end
                // with a row's brace, the comma between rows starts the next piece.
                EXPECT_TRUE(out == "[" || out.back() == '}') << "a piece ends inside a row: " << out;
            }
            joined += out;
            out.clear();
            // Ends the loop if the writer never finishes. One piece for the bracket, forty for the
            // rows and one for the end make 42 at most.
            ASSERT_LT(++pieces, 100u);
        }
        EXPECT_EQ(joined, expected) << "limit " << limit;
    }
}

TEST(ResultRowsInPieces, AFailureAfterSomePiecesIsReported) {
    std::vector<FakeRow> rows;
    for (int i = 0; i < 10; ++i) rows.push_back({{std::int64_t{i}}});
    ListResult result({{"i", "INT4"}}, rows, sql::Error{"connection lost"});
    std::string out;
    RowsWriter writer(result, out, nullptr);
    // The bracket and the first row, [{"i":0}, are exactly 8 bytes, so this call stops with rows
    // left and the failure not yet met.
    ASSERT_FALSE(writer.write(8));
    EXPECT_FALSE(writer.done());
    out.clear();
    sql::MaybeError failure = writer.write(1 << 20);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, "connection lost");
    // A failed writer never becomes done, so a loop on done() must also stop on a failure from
    // write().
    EXPECT_FALSE(writer.done());
}

}  // namespace
}  // namespace velq::routes
