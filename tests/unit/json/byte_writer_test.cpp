#include "platform/json/byte_writer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velq::json {
namespace {

// Bytes that differ from place to place, so a copy from the wrong place shows.
std::string pattern(std::size_t size, char first) {
    std::string text(size, ' ');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(first + i % 61);
    return text;
}

TEST(ByteWriter, CopiesEveryShortAndLongSizeWhole) {
    for (std::size_t size = 0; size <= 70; ++size) {
        const std::string text = pattern(size, '!');
        std::string out = "head";
        ByteWriter writer;
        writer.start(out);
        writer.append(text);
        writer.push_back('|');
        writer.stop();
        EXPECT_EQ(out, "head" + text + "|") << "size " << size;
    }
}

TEST(ByteWriter, KeepsEveryByteAcrossItsGrowthAndBetweenWritings) {
    std::string out;
    std::string expected;
    ByteWriter writer;
    // Several writings, as a reply's pieces are made, each of many small writes that
    // grow the string past its capacity many times.
    for (int writing = 0; writing < 4; ++writing) {
        writer.start(out);
        for (std::size_t i = 0; i < 3000; ++i) {
            const std::string text = pattern(i % 37, static_cast<char>('0' + writing));
            writer.append(text);
            expected += text;
        }
        writer.stop();
        ASSERT_EQ(out.size(), writer.size());
        ASSERT_EQ(out, expected) << "writing " << writing;
        out += "/";  // what others add between writings stays too
        expected += "/";
    }
}

TEST(ByteWriter, RoomIsWrittenOnlyAsFarAsItIsAdvanced) {
    std::string out = "ab";
    ByteWriter writer;
    writer.start(out);
    char* at = writer.room(100);
    at[0] = 'c';
    at[1] = 'd';
    writer.advance(1);
    writer.stop();
    EXPECT_EQ(out, "abc");
}

}  // namespace
}  // namespace velq::json
