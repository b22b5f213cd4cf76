// The API key check, through the real binary.

#include <gtest/gtest.h>

#include "support/shared_server.hpp"
#include "support/velq_server.hpp"

namespace velq::test {
namespace {

// Starts the real server with a fixed list of keys, presents a key by header, query string or form
// body, and compares the whole reply with one of the JSON texts below. Refusals also come with
// status 200, so it is the body that tells admission from refusal, and the two refusal texts tell
// a key that was not found from one that was wrong. The table suite covers the header and the
// parameter together; the tests after it cover body keys, an unbound method and the log. The last
// test starts a server of its own for each DEBUG value.
const std::string home_ok =
    R"({"status":"success","message":"VELQ API Works","data":{"app_name":"VELQ","app_version":"0.0.3"}})";
const std::string missing = R"({"status":"error","message":"API Key is required parameter","data":{}})";
const std::string mismatch = R"({"status":"error","message":"API Key mismatch","data":{}})";

// Two commas in a row make the empty entry, which an empty api_key must not match. The blank
// before k2 belongs to that key, and xBearery holds the scheme word inside the key itself.
class Authentication : public SharedServer<Authentication> {
public:
    // Keys: "k1", " k2" (leading blank), "", "with space", "xBearery"; DEBUG on.
    static Environment environment() { return {{"API_KEYS", "k1, k2,,with space,xBearery"}, {"DEBUG", "yes"}}; }
};

struct KeyCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold no
    // blanks or punctuation.
    const char* name;
    std::string target;
    // nullopt sends no Authorization header at all, which is not the same as a header with an
    // unusable value.
    std::optional<std::string> authorization;
    std::string body;
    std::string expected;
};

class Keys : public Authentication, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(Keys, DecideTheReply) {
    // The log goes into the failure message, because a server that did not start has its reason
    // there.
    ASSERT_TRUE(server->started()) << server->process().log();
    const KeyCase& c = GetParam();
    std::vector<std::pair<std::string, std::string>> headers;
    if (c.authorization) headers.emplace_back("Authorization", *c.authorization);
    auto response = request(server->port(), "GET", c.target, headers);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, c.expected);
}

// The word Bearer must occur exactly once for the header to count, and the text after it is
// trimmed: "Bearer   k1  " gives k1, while "Bearer k1 Bearer k1" leaves the decision to api_key. A
// usable header wins over the parameter, so "Bearer nope" beside api_key=k1 is a mismatch.
// Trimming also turns "Bearer  k2" into k2, which is not the listed " k2"; that key gets in by
// api_key=%20k2. A lower-case scheme is ignored, so alone it reads as missing, not as mismatch.
INSTANTIATE_TEST_SUITE_P(
    Presented, Keys,
    ::testing::Values(
        KeyCase{"Bearer", "/", "Bearer k1", "", home_ok},
        KeyCase{"Glued", "/", "Bearerk1", "", home_ok},
        KeyCase{"Spaced", "/", "Bearer   k1  ", "", home_ok},
        KeyCase{"TokenBearer", "/", "Token Bearer k1", "", home_ok},
        KeyCase{"LowerCaseScheme", "/", "bearer k1", "", missing},
        KeyCase{"LowerCaseSchemeWithParameter", "/?api_key=k1", "bearer k1", "", home_ok},
        KeyCase{"BearerAloneParameterDecides", "/?api_key=k1", "Bearer   ", "", home_ok},
        KeyCase{"BearerTwiceParameterDecides", "/?api_key=k1", "Bearer k1 Bearer k1", "", home_ok},
        KeyCase{"BasicParameterDecides", "/?api_key=k1", "Basic dTpw", "", home_ok},
        KeyCase{"WrongTokenRightParameter", "/?api_key=k1", "Bearer nope", "", mismatch},
        KeyCase{"LeadingBlankKeyWithoutBlank", "/?api_key=k2", std::nullopt, "", mismatch},
        KeyCase{"LeadingBlankKeyByBearer", "/", "Bearer  k2", "", mismatch},
        KeyCase{"LeadingBlankKeyByParameter", "/?api_key=%20k2", std::nullopt, "", home_ok},
        KeyCase{"KeyWithInnerSpaceByBearer", "/", "Bearer with space", "", home_ok},
        KeyCase{"KeyWithInnerSpaceByParameter", "/?api_key=with+space", std::nullopt, "", home_ok},
        KeyCase{"KeyHoldingBearerOnlyByParameter", "/?api_key=xBearery", "Bearer xBearery", "", home_ok},
        KeyCase{"EmptyEntryNeverAdmits", "/?api_key=", std::nullopt, "", missing},
        KeyCase{"CaseSensitive", "/?api_key=K1", std::nullopt, "", mismatch},
        KeyCase{"NoKey", "/", std::nullopt, "", missing},
        KeyCase{"NotFoundPathStillChecked", "/a/b", std::nullopt, "", missing},
        KeyCase{"NotFoundPathWrongKey", "/a/b?api_key=nope", std::nullopt, "", mismatch},
        KeyCase{"JsonpRefusal", "/?callback=cb", std::nullopt, "", "cb(" + missing + ");"},
        KeyCase{"JsonpMismatch", "/?callback=cb&api_key=nope", std::nullopt, "", "cb(" + mismatch + ");"}),
    [](const auto& info) { return info.param.name; });

// Without a key, PUT gets the refusal with status 200 and no method error, so the key is checked
// first here.
TEST_F(Authentication, RefusalOfAnUnboundMethodIsTheKeyCheck) {
    auto response = request(server->port(), "PUT", "/query");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, missing);
}

// The right key in a JSON body gives the missing text, not the mismatch text: the body was not
// searched for a key.
TEST_F(Authentication, KeyInJsonBodyIsNotSeen) {
    auto response = request(server->port(), "POST", "/", {{"Content-Type", "application/json"}}, R"({"api_key":"k1"})");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, missing);
}

TEST_F(Authentication, KeyInFormBodyIsSeen) {
    auto response =
        request(server->port(), "POST", "/", {{"Content-Type", "application/x-www-form-urlencoded"}}, "api_key=k1");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, home_ok);
}

TEST_F(Authentication, DebugLineForEveryCheckAndTheKeyIsNeverLogged) {
    // The log may already hold lines from earlier requests to this server, so the test compares
    // counts and not totals.
    auto before = server->process().log();
    auto count = [](const std::string& text) {
        std::size_t n = 0;
        // The search resumes one character after each hit, so the loop moves on and ends at npos.
        for (std::size_t at = text.find("Authenticating user..."); at != std::string::npos;
             at = text.find("Authenticating user...", at + 1))
            ++n;
        return n;
    };
    ASSERT_TRUE(request(server->port(), "GET", "/?api_key=secret-never-logged"));
    ASSERT_TRUE(request(server->port(), "GET", "/", {{"Authorization", "Bearer k1"}}));
    // The health request must add no line: three requests are sent, but two checks are expected.
    ASSERT_TRUE(request(server->port(), "GET", "/health"));
    // The lines may reach the log after the replies have arrived, so wait for two new ones before
    // reading it for the exact count.
    server->process().wait_log([&](const std::string& log) { return count(log) >= count(before) + 2; });
    auto after = server->process().log();
    EXPECT_EQ(count(after) - count(before), 2u);
    // Searches the whole log and not just the new part, so start-up output and earlier requests
    // must not show a key either. This covers a refused key here and an accepted one below.
    EXPECT_EQ(after.find("secret-never-logged"), std::string::npos);
    EXPECT_EQ(after.find("k1"), std::string::npos);
}

TEST(AuthenticationDebug, OffUnlessExactlyYes) {
    for (const char* value : {"YES", "Yes", "true", "1"}) {
        VelqServer server(Environment{{"DEBUG", value}});
        ASSERT_TRUE(server.started());
        // Any reply will do, since no key is configured here; the request is there to give the
        // server a reason to log.
        ASSERT_TRUE(server.get("/"));
        EXPECT_EQ(server.process().log().find("Authenticating user..."), std::string::npos) << value;
    }
}

}  // namespace
}  // namespace velq::test
