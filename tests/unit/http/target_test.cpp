/*
 * Checks how a request target is split into routing path and query, and how a path is escaped. A
 * case without a path stands for a target that must be refused.
 */
#include <gtest/gtest.h>

#include "platform/http/target.hpp"

namespace velq::http {
namespace {

struct TargetCase {
    std::string method;
    std::string target;
    std::optional<std::string> path;  // empty: a bad request
    std::string query;
};

class ParseTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(ParseTarget, GivesTheRoutingPath) {
    const TargetCase& c = GetParam();
    auto parsed = parse_target(c.method, c.target);
    ASSERT_EQ(parsed.has_value(), c.path.has_value());
    // Both sides agree here that the target is bad; going on would dereference empty optionals.
    if (!parsed) return;
    EXPECT_EQ(parsed->path, *c.path);
    EXPECT_EQ(parsed->query, c.query);
}

// Only the first question mark splits, so "/query?a=1?b" keeps "a=1?b" as its query. Dot segments
// and double slashes stay as sent, and a full URL without a path gives an empty one.
INSTANTIATE_TEST_SUITE_P(
    Targets, ParseTarget,
    ::testing::Values(
        TargetCase{"GET", "/query?x=1", "/query", "x=1"},
        TargetCase{"GET", "/query?a=1?b", "/query", "a=1?b"},
        // Matched as sent when the sender's escaping is not the standard one.
        TargetCase{"GET", "/%71uery", "/%71uery", ""},
        TargetCase{"GET", "/a%2Fb", "/a%2Fb", ""},
        TargetCase{"GET", "/healt%68", "/healt%68", ""},
        TargetCase{"GET", "/a%2fb", "/a%2fb", ""},
        // Matched decoded when the escaping is the standard one.
        TargetCase{"GET", "/a%20b", "/a b", ""},
        TargetCase{"GET", "/a%0Ab", "/a\nb", ""},
        TargetCase{"GET", "/caf%C3%A9", "/caf\xC3\xA9", ""},
        TargetCase{"GET", "/a%0ab", "/a%0ab", ""},  // lower-case hex is not the standard form
        TargetCase{"GET", "/a/../b//c", "/a/../b//c", ""},
        TargetCase{"GET", "*", "*", ""},
        TargetCase{"GET", "http://host", "", ""},
        TargetCase{"GET", "http://host/q?x", "/q", "x"},
        TargetCase{"CONNECT", "host:443", "", ""},
        TargetCase{"GET", "/%zz", std::nullopt, ""},
        TargetCase{"GET", "/%4", std::nullopt, ""},
        TargetCase{"GET", "relative", std::nullopt, ""}));

TEST(EscapePath, KeepsSubDelimitersAndEscapesTheRest) {
    EXPECT_EQ(escape_path("/a b/c$&+,:;=@-_.~"), "/a%20b/c$&+,:;=@-_.~");
    // Escapes use upper-case hex, and a percent sign is itself escaped to %25, so escaping a path
    // twice changes it again.
    EXPECT_EQ(escape_path("/?#%\x01\xFF"), "/%3F%23%25%01%FF");
}

}  // namespace
}  // namespace velq::http
