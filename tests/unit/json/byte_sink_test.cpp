/*
 * Checks that ByteSink passes bytes on only at a boundary, and only once its buffer has reached
 * the threshold.
 */
#include "platform/json/byte_sink.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velq::json {
namespace {

TEST(ByteSink, KeepsEverythingWithoutAHandOnStep) {
    ByteSink sink;
    sink.buffer().append(5000, 'x');
    sink.boundary();
    EXPECT_FALSE(sink.handed_on());
    EXPECT_EQ(sink.take(), std::string(5000, 'x'));
}

TEST(ByteSink, HandsOnAtBoundariesOnceTheThresholdIsReached) {
    std::vector<std::string> pieces;
    // Each piece is copied, because the view points at bytes the sink may reuse.
    ByteSink sink(4, [&](std::string_view piece) { pieces.emplace_back(piece); });
    std::string& buffer = sink.buffer();
    buffer.append("abc");
    sink.boundary();  // below the threshold: kept
    EXPECT_TRUE(pieces.empty());
    EXPECT_FALSE(sink.handed_on());
    buffer.append("defgh");  // over the threshold, but only a boundary hands on
    EXPECT_TRUE(pieces.empty());
    sink.boundary();
    EXPECT_EQ(pieces, std::vector<std::string>{"abcdefgh"});
    EXPECT_TRUE(sink.handed_on());
    buffer.append("ij");  // the same buffer, emptied
    sink.boundary();
    EXPECT_EQ(pieces.size(), 1u);
    // Two bytes are below the threshold of four, so they were kept and are returned without the
    // piece handed on before.
    EXPECT_EQ(sink.take(), "ij");
}

}  // namespace
}  // namespace velq::json
