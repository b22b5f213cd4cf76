// CORS_ORIGINS: preflights answered before the key check, listed origins named
// back on every reply, other origins given nothing.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/shared_server.hpp"
#include "support/velq_server.hpp"

namespace velq::test {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// This origin is configured in the shared server's list and is also what an allowed reply must
// name.
const std::string listed = "https://app.example";
const std::string unlisted = "https://elsewhere.example";
const std::string missing_key_body = R"({"status":"error","message":"API Key is required parameter","data":{}})";

// One request and the headers its reply must have. The two flags are separate because a listed
// origin may send an ordinary request: it is then named back, but gets none of the preflight
// headers.
struct CorsCase {
    const char* name;
    const char* method;
    const char* target;
    Headers headers;
    int status;
    bool allowed;    // Access-Control-Allow-Origin names the origin, with Vary: Origin
    bool preflight;  // the preflight's own headers
    std::string body;  // checked when not empty
};

// The parameterised test base is handed to SharedServer, so one class gives the tests both the
// server and the table row.
class Cors : public SharedServer<Cors, ::testing::TestWithParam<CorsCase>> {
public:
    // Blanks around an origin do not count.
    static Environment environment() { return {{"CORS_ORIGINS", listed + " , https://other.example"}}; }
};

// The absence of headers is checked as strictly as their presence, so a reply that allows too much
// fails just like one that allows too little.
TEST_P(Cors, AnswersAsTheTableSays) {
    const CorsCase& c = GetParam();
    auto response = request(server->port(), c.method, c.target, c.headers);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status);
    if (c.allowed) {
        EXPECT_EQ(response->header("Access-Control-Allow-Origin").value_or("<none>"), listed);
        // The reply differs by origin, so caches have to be told to keep one origin's reply apart
        // from another's.
        EXPECT_EQ(response->header("Vary").value_or("<none>"), "Origin");
    } else {
        EXPECT_FALSE(response->header("Access-Control-Allow-Origin"));
        EXPECT_FALSE(response->header("Vary"));
    }
    if (c.preflight) {
        EXPECT_EQ(response->header("Access-Control-Allow-Methods").value_or("<none>"), "GET, POST");
        EXPECT_EQ(response->header("Access-Control-Allow-Headers").value_or("<none>"), "Authorization, Content-Type");
        EXPECT_EQ(response->header("Access-Control-Max-Age").value_or("<none>"), "600");
    } else {
        EXPECT_FALSE(response->header("Access-Control-Allow-Methods"));
    }
    // An empty text means the body is not compared, so the 204 rows make no claim about it.
    if (!c.body.empty()) {
        EXPECT_EQ(response->body, c.body);
    }
}

// Uses the origin constants, so it must stay below them: objects at namespace scope in one file
// are initialised from top to bottom.
const Headers preflight_listed = {{"Origin", listed}, {"Access-Control-Request-Method", "POST"},
                                  {"Access-Control-Request-Headers", "authorization"}};
// Still answered with 204, but without any allowing header; a browser takes that absence as the
// refusal.
const Headers preflight_unlisted = {{"Origin", unlisted}, {"Access-Control-Request-Method", "POST"}};
const Headers with_key = {{"Authorization", std::string("Bearer ") + test_key}};

// Takes the list by value, so adding a header to with_key leaves the shared constant as it was.
Headers plus(Headers headers, const std::string& name, const std::string& value) {
    headers.emplace_back(name, value);
    return headers;
}

INSTANTIATE_TEST_SUITE_P(
    Requests, Cors,
    ::testing::Values(
        CorsCase{"PreflightWithoutKey", "OPTIONS", "/query", preflight_listed, 204, true, true, ""},
        CorsCase{"PreflightOnHealth", "OPTIONS", "/health", preflight_listed, 204, true, true, ""},
        CorsCase{"PreflightOnUnknownPath", "OPTIONS", "/a/b/c", preflight_listed, 204, true, true, ""},
        CorsCase{"PreflightFromUnlistedOrigin", "OPTIONS", "/query", preflight_unlisted, 204, false, false, ""},
        CorsCase{"OptionsWithoutRequestMethodGoesToTheKeyCheck", "OPTIONS", "/query", {{"Origin", listed}}, 200, true,
                 false, missing_key_body},
        CorsCase{"HealthFromListedOrigin", "GET", "/health", {{"Origin", listed}}, 200, true, false,
                 R"({"alive": true})"},
        CorsCase{"QueryWithKey", "GET", "/query?sql=SELECT%201%20AS%20one", plus(with_key, "Origin", listed), 200,
                 true, false, R"({"status":"success","message":"Query successful","data":{"rows":[{"one":"1"}]}})"},
        CorsCase{"RefusedKeyStillReadable", "GET", "/query?sql=SELECT%201", {{"Origin", listed}}, 200, true, false,
                 missing_key_body},
        CorsCase{"UnlistedOriginGetsNothing", "GET", "/health", {{"Origin", unlisted}}, 200, false, false,
                 R"({"alive": true})"},
        CorsCase{"OriginPrefixIsNotListed", "GET", "/health", {{"Origin", listed + ".evil"}}, 200, false, false, ""},
        CorsCase{"NoOrigin", "GET", "/health", {}, 200, false, false, R"({"alive": true})"}),
    [](const auto& info) { return std::string(info.param.name); });

// A single star in place of a list admits any origin.
class CorsAnyOrigin : public SharedServer<CorsAnyOrigin> {
public:
    static Environment environment() { return {{"CORS_ORIGINS", "*"}}; }
};

// The reply must repeat the caller's own origin and not send the star itself. Both the preflight
// and an ordinary request with a key are tried, since the header is due on each.
TEST_F(CorsAnyOrigin, NamesEveryOriginBack) {
    // The second origin has another scheme and a port, so the text must come back complete and not
    // cut down to the host.
    for (const std::string origin : {"https://one.example", "http://localhost:3000"}) {
        auto response = request(server->port(), "OPTIONS", "/query",
                                {{"Origin", origin}, {"Access-Control-Request-Method", "GET"}});
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 204);
        EXPECT_EQ(response->header("Access-Control-Allow-Origin").value_or("<none>"), origin);
        auto reply = server->authorized("GET", "/", {{"Origin", origin}});
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->header("Access-Control-Allow-Origin").value_or("<none>"), origin);
    }
}

}  // namespace
}  // namespace velq::test
