// Texts are scanned eight or sixteen bytes at a time, the last few as a word read
// again, a short text as one word: a byte that needs escaping must be found at every place,
// whatever the text's length, by both writers.

#include <gtest/gtest.h>

#include <string>

#include "platform/json/writer.hpp"

namespace velq::json {
namespace {

struct Special {
    const char* raw;
    const char* written;
};

class SpecialAtEveryPlace : public ::testing::TestWithParam<Special> {};

TEST_P(SpecialAtEveryPlace, IsWrittenAtEveryOffsetOfEveryLength) {
    const Special special = GetParam();
    for (std::size_t length = 0; length <= 40; ++length) {
        for (std::size_t at = 0; at <= length; ++at) {
            const std::string before(at, 'a');
            const std::string after(length - at, 'b');
            const std::string text = before + special.raw + after;
            const std::string expected = "\"" + before + special.written + after + "\"";
            std::string out;
            write_string(out, text);
            EXPECT_EQ(out, expected) << "length " << length << ", at " << at;
            std::string written;
            ByteWriter writer;
            writer.start(written);
            write_string(writer, text);
            writer.stop();
            EXPECT_EQ(written, expected) << "through a writer, length " << length << ", at " << at;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SpecialAtEveryPlace,
                         ::testing::Values(Special{"\"", "\\\""}, Special{"\\", "\\\\"}, Special{"<", "\\u003c"},
                                           Special{">", "\\u003e"}, Special{"&", "\\u0026"}, Special{"\n", "\\n"},
                                           Special{"\x1f", "\\u001f"}, Special{"\xff", "\\ufffd"},
                                           Special{"\xc3\xa9", "\xc3\xa9"}, Special{"\xe2\x80\xa8", "\\u2028"},
                                           Special{" ", " "}, Special{"", ""}));

TEST(StringRuns, NulByteIsEscaped) {
    std::string out;
    write_string(out, std::string("abc\0def", 7));
    EXPECT_EQ(out, "\"abc\\u0000def\"");
}

}  // namespace
}  // namespace velq::json
