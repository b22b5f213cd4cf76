// Every row of the dispatch table, through the real binary.

#include <gtest/gtest.h>

#include "support/shared_server.hpp"
#include "support/velq_server.hpp"

namespace velq::test {
namespace {

// Sends one request per table row to a running service and compares status, Content-Type and body
// with the row. The rows fix the order of decisions: the router turns away unknown methods and odd
// targets first, then the key is checked, except for GET and POST on /health, and after that path
// and method choose the reply. Hence a wrong path without a key gets the key error rather than a
// 404. Two separate tests check headers that the table has no column for.
const std::string not_found_body = R"({"status":"error","message":"Action not found","data":{}})";
const std::string home_body =
    R"({"status":"success","message":"VELQ API Works","data":{"app_name":"VELQ","app_version":"0.0.3"}})";
// Key errors come with status 200, so the body is what tells them from a success.
const std::string missing_key_body = R"({"status":"error","message":"API Key is required parameter","data":{}})";
const std::string mismatch_body = R"({"status":"error","message":"API Key mismatch","data":{}})";
// Plain text with a line feed, sent where no route pattern matches; not_found_body is the JSON
// reply for an unknown single segment.
const std::string router_404 = "404 page not found\n";

// One request and its expected reply. with_key decides whether the request goes out through
// authorized(); without it, a row can still carry a key in the target's query string.
struct RouteCase {
    const char* name;
    const char* method;
    const char* target;
    bool with_key;
    int status;
    const char* content_type;  // nullptr: no Content-Type header
    std::string body;
};

// Names itself as SharedServer's argument so that the base can reach the static environment(); the
// empty result adds no settings to the defaults.
class Routing : public SharedServer<Routing, ::testing::TestWithParam<RouteCase>> {
public:
    static Environment environment() { return {}; }
};

TEST_P(Routing, AnswersAsTheTableSays) {
    ASSERT_TRUE(server->started()) << server->process().log();
    const RouteCase& c = GetParam();
    auto response = c.with_key ? server->authorized(c.method, c.target) : request(server->port(), c.method, c.target);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, c.status);
    // A null content_type demands that the header is absent; it does not mean that the header is
    // unchecked.
    if (c.content_type) {
        EXPECT_EQ(response->header("Content-Type").value_or("<none>"), c.content_type);
    } else {
        EXPECT_FALSE(response->header("Content-Type").has_value());
    }
    // A HEAD reply carries no body, so the row's text is not compared; HealthHeadNeedsKey
    // therefore checks just status and type.
    if (std::string(c.method) != "HEAD") {
        EXPECT_EQ(response->body, c.body);
    }
}

// The path is matched as sent: /healt%68 decodes to /health but is answered as an unknown segment,
// and /a%2Fb counts as one segment although it decodes to a/b. One unknown segment gets the JSON
// 404, while a second slash, as in /a/b or /query/, gets the router's plain text. PUT /query shows
// the order of the checks: without a key it gets the key error with status 200, with a key it gets
// 405, whereas FOO /query gets 405 without a key.
INSTANTIATE_TEST_SUITE_P(
    DispatchTable, Routing,
    ::testing::Values(
        // The health check: no key, never JSONP, GET and POST alike.
        RouteCase{"HealthGet", "GET", "/health", false, 200, "application/json", R"({"alive": true})"},
        RouteCase{"HealthPost", "POST", "/health", false, 200, "application/json", R"({"alive": true})"},
        RouteCase{"HealthIgnoresCallback", "GET", "/health?callback=cb&api_key=wrong", false, 200, "application/json",
                  R"({"alive": true})"},
        RouteCase{"HealthHeadNeedsKey", "HEAD", "/health", false, 200, "application/json", ""},
        RouteCase{"HealthHeadWithKeyNotAllowed", "HEAD", "/health", true, 405, nullptr, ""},
        RouteCase{"HealthOptionsWithKeyNotAllowed", "OPTIONS", "/health", true, 405, nullptr, ""},
        RouteCase{"HealthTrailingSlash", "GET", "/health/", true, 404, "text/plain; charset=utf-8", router_404},
        RouteCase{"HealthCapitalised", "GET", "/Health", true, 404, "application/json", not_found_body},
        RouteCase{"Healthz", "GET", "/healthz", true, 404, "application/json", not_found_body},
        RouteCase{"HealthEscapedIsMatchedAsSent", "GET", "/healt%68", true, 404, "application/json", not_found_body},
        // Home.
        RouteCase{"HomeGet", "GET", "/", true, 200, "application/json", home_body},
        RouteCase{"HomePost", "POST", "/", true, 200, "application/json", home_body},
        RouteCase{"HomeWithoutKey", "GET", "/", false, 200, "application/json", missing_key_body},
        RouteCase{"HomePutNotAllowed", "PUT", "/", true, 405, nullptr, ""},
        // The query route and its neighbours.
        RouteCase{"QueryWithoutSql", "GET", "/query?x=1", true, 200, "application/json",
                  R"({"status":"error","message":"'sql' is required parameter","data":{}})"},
        RouteCase{"QueryTrailingSlash", "GET", "/query/", true, 404, "text/plain; charset=utf-8", router_404},
        RouteCase{"Queryx", "GET", "/queryx", true, 404, "application/json", not_found_body},
        RouteCase{"EscapedQueryIsNotQuery", "GET", "/%71uery", true, 404, "application/json", not_found_body},
        RouteCase{"PutQueryWithoutKey", "PUT", "/query", false, 200, "application/json", missing_key_body},
        RouteCase{"PutQueryWithKey", "PUT", "/query", true, 405, nullptr, ""},
        RouteCase{"DeleteQueryWrongKey", "DELETE", "/query?api_key=nope", false, 200, "application/json", mismatch_body},
        // Catch-all segment versus deeper paths.
        RouteCase{"EncodedSlashIsOneSegment", "GET", "/a%2Fb", true, 404, "application/json", not_found_body},
        RouteCase{"EncodedBlankIsDecoded", "GET", "/a%20b", true, 404, "application/json", not_found_body},
        RouteCase{"LineFeedSegment", "GET", "/a%0Ab", true, 404, "text/plain; charset=utf-8", router_404},
        RouteCase{"DoubleSlash", "GET", "//", true, 404, "text/plain; charset=utf-8", router_404},
        RouteCase{"TwoSegments", "GET", "/a/b", true, 404, "text/plain; charset=utf-8", router_404},
        RouteCase{"DotSegmentsNotCleaned", "GET", "/a/../query", true, 404, "text/plain; charset=utf-8", router_404},
        RouteCase{"TwoSegmentsWithoutKey", "GET", "/a/b", false, 200, "application/json", missing_key_body},
        RouteCase{"TwoSegmentsWrongKey", "GET", "/a/b?api_key=nope", false, 200, "application/json", mismatch_body},
        // The router's own answers before any key check.
        RouteCase{"UnknownMethod", "FOO", "/query", false, 405, nullptr, ""},
        RouteCase{"LowerCaseGet", "get", "/", false, 405, nullptr, ""},
        RouteCase{"UnknownMethodOnStar", "FOO", "*", false, 405, nullptr, ""},
        RouteCase{"GetStar", "GET", "*", false, 404, "text/plain; charset=utf-8", router_404},
        RouteCase{"AbsoluteTargetWithoutPath", "GET", "http://example.com", false, 404, "text/plain; charset=utf-8",
                  router_404},
        RouteCase{"AbsoluteTargetWithPath", "GET", "http://example.com/", true, 200, "application/json", home_body},
        RouteCase{"OptionsStar", "OPTIONS", "*", false, 200, nullptr, ""},
        // Not found envelope as JSONP keeps its 404.
        RouteCase{"NotFoundJsonp", "GET", "/nothing?callback=cb", true, 404, "application/javascript",
                  "cb(" + not_found_body + ");"},
        RouteCase{"HomeJsonp", "GET", "/?callback=cb", true, 200, "application/javascript", "cb(" + home_body + ");"}),
    [](const auto& info) { return info.param.name; });

TEST(OptionsStar, HasZeroContentLength) {
    VelqServer server;
    ASSERT_TRUE(server.started());
    auto response = request(server.port(), "OPTIONS", "*");
    ASSERT_TRUE(response);
    // The fallback makes an absent header fail too, as an empty string is not 0.
    EXPECT_EQ(response->header("Content-Length").value_or(""), "0");
}

TEST(RouterReplies, NotFoundCarriesNosniff) {
    VelqServer server;
    ASSERT_TRUE(server.started());
    auto response = server.authorized("GET", "/a/b");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->header("X-Content-Type-Options").value_or(""), "nosniff");
    // The key is needed to get as far as the 405: without it PUT /query is answered with the key
    // error.
    auto allowed = server.authorized("PUT", "/query");
    ASSERT_TRUE(allowed);
    EXPECT_FALSE(allowed->header("Allow").has_value());
}

}  // namespace
}  // namespace velq::test
