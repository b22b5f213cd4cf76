/*
 * Checks that the size estimate is not below the length of the JSON written, and close to it for
 * plain text.
 */
#include <gtest/gtest.h>

#include "platform/json/writer.hpp"

namespace velq::json {
namespace {

TEST(EstimatedSize, IsACloseUpperBoundForPlainText) {
    List rows{Value(Map{{"a", Value("x")}, {"bb", Value("yy")}}), Value(Map{{"a", Value("z")}, {"bb", Value("")}})};
    Value plain(Map{{"rows", Value(rows)}});
    EXPECT_GE(estimated_size(plain), to_json(plain).size());
    EXPECT_LE(estimated_size(plain), to_json(plain).size() + 8);
    // The last number takes 20 characters, sign included, close to the longest integer.
    Value numbers(List{Value(1), Value(true), Value(std::int64_t{-9'000'000'000'000'000'000})});
    EXPECT_GE(estimated_size(numbers), to_json(numbers).size());
}

}  // namespace
}  // namespace velq::json
