/*
 * Checks which texts is_plain_integer accepts, and that each accepted one survives parse_int64
 * followed by std::to_chars unchanged.
 */
#include "platform/text/decimal.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velq::text {
namespace {

TEST(PlainInteger, IsWhatToCharsWritesForItsValue) {
    struct Case {
        std::string text;
        bool plain;
    };
    // False does not mean invalid: the 19-digit values fit in 64 bits but exceed the 18-digit
    // limit. "-0" and "007" fail because their values would be written back as "0" and "7".
    const std::vector<Case> cases = {
        {"0", true},
        {"7", true},
        {"-7", true},
        {"-42081", true},
        {"999999999999999999", true},    // 18 digits
        {"-999999999999999999", true},
        {"1000000000000000000", false},  // 19: read the long way
        {"-9223372036854775808", false},
        {"-0", false},
        {"007", false},
        {"-07", false},
        {"+7", false},
        {"", false},
        {"-", false},
        {"1a", false},
        {" 1", false},
        {"1 ", false},
        {"1.0", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_plain_integer(c.text), c.plain) << c.text;
        if (!c.plain) continue;
        // Read and written again, a plain text comes back the same.
        const ParsedInt parsed = parse_int64(c.text);
        ASSERT_EQ(parsed.failure, IntFailure::none) << c.text;
        // The longest 64-bit value takes 20 characters with its sign, so 24 suffice. std::to_chars
        // adds no terminator, hence the length from end - written.
        char written[24];
        char* end = std::to_chars(written, written + sizeof written, parsed.value).ptr;
        EXPECT_EQ(std::string(written, static_cast<std::size_t>(end - written)), c.text);
    }
}

}  // namespace
}  // namespace velq::text
