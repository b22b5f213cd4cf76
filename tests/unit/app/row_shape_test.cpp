// The keys of a row object: byte order, and of columns with one name the
// rightmost gives the value while the others are hidden.

#include "app/routes/row_shape.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace velq::routes {
namespace {

// What the shape must be, worked out another way: the last column of each name,
// names in byte order, every other column hidden.
RowShape expected_shape(const std::vector<sql::Column>& columns) {
    std::map<std::string, std::size_t> last;
    for (std::size_t i = 0; i < columns.size(); ++i) last[columns[i].name] = i;
    RowShape shape;
    for (const auto& [name, column] : last) {
        shape.keys.push_back(name);
        shape.source.push_back(column);
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (last[columns[i].name] != i) shape.hidden.push_back(i);
    }
    return shape;
}

TEST(RowShape, MatchesTheLastColumnOfEachNameInByteOrder) {
    // Names from a small set so that duplicates are common; up to 80 columns, so
    // that wide results are covered as well as the usual few.
    const std::vector<std::string> names = {"a", "b", "B", "ab", "", "a\xff", "id", "Id", "x y"};
    std::mt19937 random(11);
    for (int round = 0; round < 2000; ++round) {
        const std::size_t count = round % 81;
        std::vector<sql::Column> columns;
        for (std::size_t i = 0; i < count; ++i) columns.push_back({names[random() % names.size()], "TEXT"});
        const RowShape shape = row_shape(columns);
        const RowShape expected = expected_shape(columns);
        ASSERT_EQ(shape.keys, expected.keys) << "round " << round;
        ASSERT_EQ(shape.source, expected.source) << "round " << round;
        ASSERT_EQ(shape.hidden, expected.hidden) << "round " << round;
    }
}

}  // namespace
}  // namespace velq::routes
