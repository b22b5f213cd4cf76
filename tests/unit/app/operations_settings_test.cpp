/*
 * Covers the parsing of two kinds of setting and the use of one of them. SplitHostPort() turns an
 * address into host and port or refuses it, and SplitOrigins() turns a comma-separated text into
 * the kind of list that isAllowedOrigin() checks an origin against.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/middleware/cors.hpp"
#include "config/settings.hpp"

namespace velq::config {
namespace {

struct AddressCase {
    std::string address;
    std::optional<std::string> host;  // empty: refused
    // Compared only when a host is expected.
    std::string port;
};

class AdminAddressSplit : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AdminAddressSplit, TakesHostAndPortOrRefuses) {
    const AddressCase& c = GetParam();
    auto split = SplitHostPort(c.address);
    // Stops the test on a mismatch, so c.host is dereferenced below only when it holds a value.
    ASSERT_EQ(split.has_value(), c.host.has_value()) << c.address;
    if (split) {
        EXPECT_EQ(split->host, *c.host);
        EXPECT_EQ(split->port, c.port);
    }
}

// Ports run from 1 to 65535 in plain digits, without sign or space. An IPv6 host needs its
// brackets, which stay in the result; without them the port's colon looks like one of the
// address's.
INSTANTIATE_TEST_SUITE_P(
    Addresses, AdminAddressSplit,
    ::testing::Values(AddressCase{"127.0.0.1:9090", "127.0.0.1", "9090"}, AddressCase{"[::1]:9090", "[::1]", "9090"},
                      AddressCase{"localhost:1", "localhost", "1"}, AddressCase{"0.0.0.0:65535", "0.0.0.0", "65535"},
                      AddressCase{"9090", std::nullopt, ""}, AddressCase{":9090", std::nullopt, ""},
                      AddressCase{"127.0.0.1:", std::nullopt, ""}, AddressCase{"127.0.0.1:0", std::nullopt, ""},
                      AddressCase{"127.0.0.1:65536", std::nullopt, ""},
                      AddressCase{"127.0.0.1:123456", std::nullopt, ""},
                      AddressCase{"127.0.0.1:-1", std::nullopt, ""}, AddressCase{"127.0.0.1: 80", std::nullopt, ""},
                      AddressCase{"::1:9090", std::nullopt, ""}, AddressCase{"[::1:9090", std::nullopt, ""},
                      AddressCase{"[]:9090", std::nullopt, ""}, AddressCase{"", std::nullopt, ""}));

TEST(CorsOriginsSplit, TrimsBlanksAndDropsEmptyPieces) {
    // The commas give four pieces, two of them blank; the tab before the second origin is trimmed
    // like a space.
    EXPECT_EQ(SplitOrigins(" https://a.example ,,\thttps://b.example, "),
              (std::vector<std::string>{"https://a.example", "https://b.example"}));
    EXPECT_TRUE(SplitOrigins("").empty());
    EXPECT_TRUE(SplitOrigins(" , ").empty());
}

TEST(CorsOriginsMatch, WholeOriginsOrEvery) {
    const std::vector<std::string> listed = {"https://a.example"};
    EXPECT_TRUE(middleware::isAllowedOrigin(listed, "https://a.example"));
    EXPECT_FALSE(middleware::isAllowedOrigin(listed, "https://a.example.evil"));
    EXPECT_FALSE(middleware::isAllowedOrigin(listed, "http://a.example"));
    EXPECT_FALSE(middleware::isAllowedOrigin(listed, ""));
    // "*" admits whatever origin is named, even the literal "null", but an empty one is still
    // refused.
    EXPECT_TRUE(middleware::isAllowedOrigin({"*"}, "null"));
    EXPECT_FALSE(middleware::isAllowedOrigin({"*"}, ""));
}

}  // namespace
}  // namespace velq::config
