/*
 * Checks that a request id is accepted when it has 1 to 128 characters, each a printable ASCII
 * one, blank included.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/http/request_id.hpp"

namespace velq::http {
namespace {

static_assert(is_valid_request_id("a"));
static_assert(is_valid_request_id("with blank ~!"));
static_assert(!is_valid_request_id(""));

TEST(RequestId, OneToHundredTwentyEightPrintableAsciiCharacters) {
    EXPECT_TRUE(is_valid_request_id(std::string(128, 'x')));
    EXPECT_FALSE(is_valid_request_id(std::string(129, 'x')));
    for (char c : {'\0', '\t', '\r', '\n', '\x1f', '\x7f', '\x80', '\xff'})
        EXPECT_FALSE(is_valid_request_id(std::string("id") + c)) << static_cast<int>(c);
    // Runs from the blank to "~" (0x7e); the next character, 0x7f, is among those refused above.
    for (char c = 0x20; c < 0x7f; ++c) EXPECT_TRUE(is_valid_request_id(std::string(1, c))) << c;
}

}  // namespace
}  // namespace velq::http
