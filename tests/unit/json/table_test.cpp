/*
 * Checks that a Table, which holds column names once and its cells in one flat list, is written
 * exactly like the equivalent list of maps, both as JSON and in text form.
 */
#include <gtest/gtest.h>

#include "platform/json/text_form.hpp"
#include "platform/json/writer.hpp"

namespace velq::json {
namespace {

// The same rows as a table and as a list of maps.
struct Shape {
    Table table;
    List list;
};

Shape two_rows() {
    // Cells run row by row: six cells over three columns make two rows. The column names are in
    // byte order, the order in which the text form prints map keys.
    Table table{{"B", "a", "q\"<"}, {Value("x"), Value(1), Value(true), Value("y\n"), Value(-2), Value(false)}, 0};
    List list;
    list.push_back(Value(Map{{"B", Value("x")}, {"a", Value(1)}, {"q\"<", Value(true)}}));
    list.push_back(Value(Map{{"B", Value("y\n")}, {"a", Value(-2)}, {"q\"<", Value(false)}}));
    return {table, list};
}

TEST(Table, WritesLikeTheListOfMapsItStandsFor) {
    std::vector<Shape> shapes;
    shapes.push_back(two_rows());
    shapes.push_back({Table{{"a"}, {}, 0}, List{}});                                  // no rows
    // Without columns there are no cells to count rows by, so the third member states the number.
    shapes.push_back({Table{{}, {}, 3}, List{Value(Map{}), Value(Map{}), Value(Map{})}});  // rows without columns
    for (const Shape& shape : shapes) {
        EXPECT_EQ(to_json(Value(shape.table)), to_json(Value(shape.list)));
        EXPECT_EQ(to_text_form(Value(shape.table)), to_text_form(Value(shape.list)));
    }
    // The literal texts catch a mistake that both shapes share, which the comparison above would
    // miss.
    EXPECT_EQ(to_json(Value(two_rows().table)), R"([{"B":"x","a":1,"q\"\u003c":true},{"B":"y\n","a":-2,"q\"\u003c":false}])");
    EXPECT_EQ(to_text_form(Value(Map{{"rows", Value(two_rows().table)}})), "map[rows:[map[B:x a:1 q\"<:true] map[B:y\n a:-2 q\"<:false]]]");
}

}  // namespace
}  // namespace velq::json

namespace velq::json {
namespace {

// The column names are stored once but written in every row, so the estimate must count them for
// each.
TEST(EstimatedSize, IsACloseUpperBoundForPlainText) {
    Value plain(Map{{"rows", Value(Table{{"a", "bb"}, {Value("x"), Value("yy"), Value("z"), Value("")}, 0})}});
    EXPECT_GE(estimated_size(plain), to_json(plain).size());
    EXPECT_LE(estimated_size(plain), to_json(plain).size() + 8);
    Value numbers(List{Value(1), Value(true), Value(std::int64_t{-9'000'000'000'000'000'000})});
    EXPECT_GE(estimated_size(numbers), to_json(numbers).size());
}

}  // namespace
}  // namespace velq::json
