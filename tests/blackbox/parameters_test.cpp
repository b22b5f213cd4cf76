// Request parameters and the reply envelope, seen through /query on SQLite.

#include <gtest/gtest.h>

#include "support/shared_server.hpp"
#include "support/velq_server.hpp"

namespace velq::test {
namespace {

// Sends keyed requests to a velq server and checks which value it takes for a parameter when the
// query string, a form body or several copies could supply it. Many cases select a one-letter
// literal, so the letter in the returned row tells which source won, and a request that yields no
// sql gets the missing_sql envelope. Later tests do the same for callback, where the sign is
// whether the reply is wrapped as JavaScript. rows_of pastes its value into JSON unescaped, so it
// suits only plain text.
std::string rows_of(const std::string& value) {
    return R"({"status":"success","message":"Query successful","data":{"rows":[{"v":")" + value + R"("}]}})";
}
const std::string missing_sql = R"({"status":"error","message":"'sql' is required parameter","data":{}})";

class Parameters : public SharedServer<Parameters> {
public:
    static Environment environment() { return {}; }
protected:
    static std::string select(const std::string& value) { return url_encode("SELECT '" + value + "' AS v"); }
};

struct ParameterCase {
    const char* name;
    const char* method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string expected_body;
};

class ParameterLookup : public Parameters, public ::testing::WithParamInterface<ParameterCase> {};

TEST_P(ParameterLookup, FindsTheRightValue) {
    ASSERT_TRUE(server->started()) << server->process().log();
    const ParameterCase& c = GetParam();
    auto response = server->authorized(c.method, c.target, c.headers, c.body);
    ASSERT_TRUE(response);
    // A missing sql is reported in the body only, so the status is 200 in either outcome.
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, c.expected_body);
}

const std::pair<std::string, std::string> urlencoded{"Content-Type", "application/x-www-form-urlencoded"};
const std::string boundary = "XyZ";
// The boundary has to match the one written out in multipart_body, or the part would not be found.
const std::pair<std::string, std::string> multipart{"Content-Type", "multipart/form-data; boundary=XyZ"};

// Builds a body with a single part. The extra text lands on the Content-Disposition line right
// after the name, so it must bring its own separator, as the filename case does with its leading
// semicolon.
std::string multipart_body(const std::string& name, const std::string& value, const std::string& extra = "") {
    return "--XyZ\r\nContent-Disposition: form-data; name=\"" + name + "\"" + extra + "\r\n\r\n" + value +
           "\r\n--XyZ--\r\n";
}

// A urlencoded body beats the query string, which beats a multipart field: against q in the query,
// b in a urlencoded body wins but m in a multipart one loses. An empty sql in the body falls back
// to the query, whereas an empty first value in the query hides the second. A piece with a raw
// semicolon or a bad escape is dropped whole, so SELECT+1;2 leaves no sql rather than SELECT 1.
INSTANTIATE_TEST_SUITE_P(
    Precedence, ParameterLookup,
    ::testing::Values(
        ParameterCase{"QueryStringOnly", "GET", "/query?sql=" + url_encode("SELECT 'q' AS v"), {}, "", rows_of("q")},
        ParameterCase{"BodyBeforeQueryString", "POST", "/query?sql=" + url_encode("SELECT 'q' AS v"), {urlencoded},
                      "sql=" + url_encode("SELECT 'b' AS v"), rows_of("b")},
        ParameterCase{"MultipartAfterQueryString", "POST", "/query?sql=" + url_encode("SELECT 'q' AS v"), {multipart},
                      multipart_body("sql", "SELECT 'm' AS v"), rows_of("q")},
        ParameterCase{"MultipartAlone", "POST", "/query", {multipart}, multipart_body("sql", "SELECT 'm' AS v"),
                      rows_of("m")},
        ParameterCase{"MultipartFilePartIsNoParameter", "POST", "/query", {multipart},
                      multipart_body("sql", "SELECT 'f' AS v", "; filename=\"a.sql\""), missing_sql},
        ParameterCase{"EmptyBodyValueFallsBackToQuery", "POST", "/query?sql=" + url_encode("SELECT 'q' AS v"),
                      {urlencoded}, "sql=", rows_of("q")},
        ParameterCase{"EmptyFirstQueryValueWins", "GET", "/query?sql=&sql=" + url_encode("SELECT 'q' AS v"), {}, "",
                      missing_sql},
        ParameterCase{"JsonBodyIgnored", "POST", "/query", {{"Content-Type", "application/json"}},
                      R"({"sql":"SELECT 1"})", missing_sql},
        ParameterCase{"GetBodyIgnored", "GET", "/query", {urlencoded}, "sql=" + url_encode("SELECT 'b' AS v"),
                      missing_sql},
        ParameterCase{"MediaTypeCaseAndCharset", "POST", "/query",
                      {{"Content-Type", "Application/X-WWW-Form-Urlencoded; charset=utf-8"}},
                      "sql=" + url_encode("SELECT 'c' AS v"), rows_of("c")},
        ParameterCase{"SemicolonPieceSkipped", "GET", "/query?sql=SELECT+1;2", {}, "", missing_sql},
        ParameterCase{"EscapedSemicolonDecoded", "GET", "/query?sql=" + url_encode("SELECT ';' AS v"), {}, "",
                      rows_of(";")},
        ParameterCase{"BadPercentSkipsPiece", "GET", "/query?sql=SELECT+%zz", {}, "", missing_sql},
        ParameterCase{"PlusIsBlank", "GET", "/query?sql=SELECT+'a+b'+AS+v", {}, "", rows_of("a b")}),
    [](const auto& info) { return info.param.name; });

TEST_F(Parameters, PutWithFormBodyIsRefusedByTheRouterAfterTheKey) {
    // PUT /query is not bound: the key check passes, then the router answers 405.
    auto response = server->authorized("PUT", "/query", {urlencoded}, "sql=SELECT+1");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 405);
}

TEST_F(Parameters, UrlencodedBodyLimitIsExactlyTenMebibytes) {
    // Pads to exactly the given size, which must not be below the length of the fixed prefix,
    // because the unsigned subtraction would wrap.
    auto body_of_size = [](std::size_t size) {
        std::string body = "sql=" + url_encode("SELECT 'big' AS v") + "&pad=";
        body.append(size - body.size(), 'x');
        return body;
    };
    auto at_limit = server->authorized("POST", "/query", {urlencoded}, body_of_size(10'485'760));
    ASSERT_TRUE(at_limit);
    EXPECT_EQ(at_limit->body, rows_of("big"));
    // One byte past 10 * 1024 * 1024 the form yields no parameters, so sql counts as missing
    // although it stands at the very start of the body.
    auto over = server->authorized("POST", "/query", {urlencoded}, body_of_size(10'485'761));
    ASSERT_TRUE(over);
    EXPECT_EQ(over->body, missing_sql);
}

struct CallbackCase {
    const char* name;
    std::string query;
    // When true, the test expects the wrapper cb.x_$[0], so the query has to resolve to exactly
    // that name.
    bool jsonp;
};

class Callbacks : public Parameters, public ::testing::WithParamInterface<CallbackCase> {};

TEST_P(Callbacks, WrapOnlyAcceptableCallbacks) {
    const CallbackCase& c = GetParam();
    auto response = server->authorized("GET", "/?" + c.query);
    ASSERT_TRUE(response);
    const std::string json =
        R"({"status":"success","message":"VELQ API Works","data":{"app_name":"VELQ","app_version":"0.0.3"}})";
    if (c.jsonp) {
        EXPECT_EQ(response->header("Content-Type").value_or(""), "application/javascript");
        EXPECT_EQ(response->body, "cb.x_$[0](" + json + ");");
    } else {
        EXPECT_EQ(response->header("Content-Type").value_or(""), "application/json");
        EXPECT_EQ(response->body, json);
    }
}

// A blank, a parenthesis or an angle bracket in the name gives plain JSON, not an error. Of two
// good callbacks the first counts, but a;b is skipped for its semicolon, so there the second one
// wraps the reply.
INSTANTIATE_TEST_SUITE_P(Jsonp, Callbacks,
                         ::testing::Values(CallbackCase{"Allowed", "callback=cb.x_$[0]", true},
                                           CallbackCase{"FirstOfTwo", "callback=cb.x_$[0]&callback=other", true},
                                           CallbackCase{"SemicolonPieceSkipped", "callback=a;b&callback=cb.x_$[0]", true},
                                           CallbackCase{"Empty", "callback=", false},
                                           CallbackCase{"Blank", "callback=a%20b", false},
                                           CallbackCase{"Parenthesis", "callback=a(", false},
                                           CallbackCase{"Angle", "callback=%3Cscript", false}),
                         [](const auto& info) { return info.param.name; });

// The same kind of body can supply sql, but callback has to come from the query string.
TEST_F(Parameters, CallbackInBodyIsIgnored) {
    auto response = server->authorized("POST", "/", {urlencoded}, "callback=cb");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->header("Content-Type").value_or(""), "application/json");
}

// The semicolon makes a=1;b=2 a piece to be skipped; the evidence is in the server's log, as the
// reply only has to arrive.
TEST_F(Parameters, SemicolonInQueryIsLoggedOnce) {
    auto response = server->authorized("GET", "/?a=1;b=2");
    ASSERT_TRUE(response);
    EXPECT_TRUE(server->process().wait_log_contains("semicolon")) << server->process().log();
}

}  // namespace
}  // namespace velq::test
