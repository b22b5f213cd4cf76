/*
 * Pins down how a key is taken out of a header's text and how it is then looked up in a list of
 * keys. Extraction trims white space around the key, while the lookup compares strings exactly as
 * they stand.
 */
#include <gtest/gtest.h>

#include "app/middleware/authentication.hpp"

namespace velq::middleware {
namespace {

struct TokenCase {
    std::string header;
    // Empty when the header yields no key.
    std::string token;
};

class BearerToken : public ::testing::TestWithParam<TokenCase> {};

TEST_P(BearerToken, TakesWhatFollowsTheOnlyBearer) { EXPECT_EQ(bearerToken(GetParam().header), GetParam().token); }

// "Bearer" is case-sensitive, may stand anywhere and needs no space after it, but a second
// occurrence voids the header. Only the ends are trimmed, so "a b" keeps its inner space. Trimming
// has to decode UTF-8: the lone byte A0 stays, though C2 A0 is removed.
INSTANTIATE_TEST_SUITE_P(
    Headers, BearerToken,
    ::testing::Values(TokenCase{"Bearer key", "key"}, TokenCase{"Bearerkey", "key"},
                      TokenCase{"Bearer \t key \t ", "key"}, TokenCase{"Token Bearer key", "key"},
                      TokenCase{"bearer key", ""}, TokenCase{"Bearer", ""}, TokenCase{"Bearer    ", ""},
                      TokenCase{"Bearer a Bearer b", ""}, TokenCase{"BearerBearer", ""},
                      TokenCase{"Basic dXNlcjpwYXNz", ""}, TokenCase{"", ""},
                      TokenCase{"Bearer a b", "a b"},
                      // Unicode white space is trimmed too: NBSP, ideographic space, NEL.
                      TokenCase{"Bearer\xC2\xA0key\xE3\x80\x80", "key"}, TokenCase{"Bearer \xC2\x85key", "key"},
                      // An invalid byte is not white space.
                      TokenCase{"Bearer \xA0key", "\xA0key"}, TokenCase{"Bearer key\xC2", "key\xC2"},
                      // A zero-width space is not white space.
                      TokenCase{"Bearer \xE2\x80\x8Bkey", "\xE2\x80\x8Bkey"}));

TEST(ContainsStringNeedle, ComparesWholeKeysExactly) {
    // The entry " beta" keeps its leading space, so only a needle with that space matches it.
    std::vector<std::string> keys = {"alpha", " beta", "", "Gamma"};
    EXPECT_TRUE(containsStringNeedle(keys, "alpha"));
    EXPECT_TRUE(containsStringNeedle(keys, " beta"));
    EXPECT_TRUE(containsStringNeedle(keys, "Gamma"));
    EXPECT_FALSE(containsStringNeedle(keys, "beta"));
    EXPECT_FALSE(containsStringNeedle(keys, "gamma"));
    EXPECT_FALSE(containsStringNeedle(keys, "alph"));
    EXPECT_FALSE(containsStringNeedle(keys, "alphaa"));
    EXPECT_FALSE(containsStringNeedle({}, "alpha"));
}

}  // namespace
}  // namespace velq::middleware
