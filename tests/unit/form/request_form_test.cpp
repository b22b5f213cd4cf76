/*
 * Checks how form values are gathered from a request's query string and body: how much of the body
 * is kept, in which order the sources are joined, and which value a lookup by name finds. The
 * collection tests build a FormSource from method, content type, query, body and a completeness
 * flag, then compare the decoded pairs in order, duplicates included. The last table runs the
 * lookup and the full collection over the same input, so the two cannot drift apart.
 */
#include "platform/form/request_form.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/form/multipart.hpp"
#include "support/form_values.hpp"

namespace velq::form {
namespace {

using test::collect_form;
using test::Values;

using Entries = std::vector<std::pair<std::string, std::string>>;

constexpr const char* urlencoded = "application/x-www-form-urlencoded";
constexpr const char* multipart = "multipart/form-data; boundary=XyZ";
// The delimiter lines are "--" plus the boundary named in `multipart`, so the two constants must
// change together. The blank line ends the part's headers, and the closing "--XyZ--" is what makes
// the body complete.
const std::string multipart_body =
    "--XyZ\r\nContent-Disposition: form-data; name=\"sql\"\r\n\r\nfrom part\r\n--XyZ--\r\n";

// Returns the pairs by value, because the collected object they come from is a temporary that ends
// with the return statement.
Entries collect(std::string_view method, std::string_view content_type, std::string_view query,
                std::string_view body, bool complete = true) {
    return collect_form(FormSource{method, content_type, query, body, complete}).entries();
}

struct KeepCase {
    const char* method;
    const char* content_type;
    std::size_t expected;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// KeepCase; without it a failing case is printed as raw bytes.
void PrintTo(const KeepCase& c, std::ostream* os) { *os << c.method << " " << c.content_type; }

class BodyBytesToKeep : public ::testing::TestWithParam<KeepCase> {};

TEST_P(BodyBytesToKeep, DependsOnMethodAndMediaType) {
    const auto& c = GetParam();
    EXPECT_EQ(body_bytes_to_keep(c.method, c.content_type), c.expected);
}

// A multipart body may be larger than its values, so the expected figure is the value limit plus 8
// MiB (8,388,608 bytes).
constexpr std::size_t multipart_keep = multipart_value_limit + 8 * 1024 * 1024;

// An expected 0 means that none of the body is kept. Methods match by exact case ("post" gives 0)
// while media types match in any case. The urlencoded type counts for POST, PUT and PATCH;
// multipart counts for GET too, but needs a boundary that is not empty.
INSTANTIATE_TEST_SUITE_P(
    Table, BodyBytesToKeep,
    ::testing::Values(KeepCase{"POST", urlencoded, urlencoded_body_limit},
                      KeepCase{"PUT", urlencoded, urlencoded_body_limit},
                      KeepCase{"PATCH", urlencoded, urlencoded_body_limit},
                      KeepCase{"POST", "Application/X-WWW-Form-Urlencoded; charset=UTF-8", urlencoded_body_limit},
                      KeepCase{"POST", "application/x-www-form-urlencoded; junk", urlencoded_body_limit},
                      KeepCase{"GET", urlencoded, 0},
                      KeepCase{"DELETE", urlencoded, 0},
                      KeepCase{"post", urlencoded, 0},
                      KeepCase{"POST", "application/json", 0},
                      KeepCase{"POST", "", 0},
                      KeepCase{"POST", multipart, multipart_keep},
                      KeepCase{"GET", multipart, multipart_keep},
                      KeepCase{"POST", "Multipart/Form-Data; Boundary=\"a b\"", multipart_keep},
                      KeepCase{"POST", "multipart/form-data", 0},
                      KeepCase{"POST", "multipart/form-data; boundary=\"\"", 0},
                      KeepCase{"POST", "multipart/mixed; boundary=XyZ", 0}));

// Both `sql` values survive; the order alone decides which one a lookup for the first value finds.
TEST(CollectForm, UrlencodedBodyComesBeforeQuery) {
    EXPECT_EQ(collect("POST", urlencoded, "sql=query&a=q", "sql=body&b=1"),
              (Entries{{"sql", "body"}, {"b", "1"}, {"sql", "query"}, {"a", "q"}}));
}

TEST(CollectForm, MultipartComesAfterQuery) {
    EXPECT_EQ(collect("POST", multipart, "sql=query", multipart_body),
              (Entries{{"sql", "query"}, {"sql", "from part"}}));
}

TEST(CollectForm, MultipartCountsForAnyMethod) {
    EXPECT_EQ(collect("GET", multipart, "", multipart_body), (Entries{{"sql", "from part"}}));
}

// The quotes allow a blank and a colon in the boundary and are not part of it: the delimiter line
// is "--a b:c". The part's own name is given without quotes here.
TEST(CollectForm, QuotedBoundary) {
    std::string body = "--a b:c\r\nContent-Disposition: form-data; name=sql\r\n\r\nv\r\n--a b:c--\r\n";
    EXPECT_EQ(collect("POST", "multipart/form-data; boundary=\"a b:c\"", "", body), (Entries{{"sql", "v"}}));
}

// The query counts whatever the method is; for the second group the urlencoded body is dropped and
// only `q` remains.
TEST(CollectForm, BodyOnlyCountsForFormMethods) {
    for (const char* method : {"POST", "PUT", "PATCH"})
        EXPECT_EQ(collect(method, urlencoded, "", "sql=1"), (Entries{{"sql", "1"}})) << method;
    for (const char* method : {"GET", "DELETE", "HEAD", "OPTIONS", "post"})
        EXPECT_EQ(collect(method, urlencoded, "q=1", "sql=1"), (Entries{{"q", "1"}})) << method;
}

// The type with a trailing "x" guards against matching by prefix, and the multipart type without a
// boundary cannot be split into parts.
TEST(CollectForm, OtherMediaTypesContributeNoBody) {
    for (const char* type : {"application/json", "text/plain", "", "application/x-www-form-urlencodedx",
                             "multipart/form-data", "multipart/mixed; boundary=XyZ"})
        EXPECT_EQ(collect("POST", type, "q=1", "sql=1"), (Entries{{"q", "1"}})) << type;
}

TEST(CollectForm, MediaTypeInAnyCaseWithParameters) {
    EXPECT_EQ(collect("POST", "APPLICATION/x-www-form-URLENCODED ; charset=utf-8", "", "sql=1"),
              (Entries{{"sql", "1"}}));
}

TEST(CollectForm, BodyAtTheLimitIsRead) {
    std::string body = "sql=1&pad=";
    // Pads the last value so that the body is exactly as long as the limit allows. Three entries
    // follow: `sql`, the long `pad`, and `q` from the query.
    body.resize(urlencoded_body_limit, 'x');
    Entries entries = collect("POST", urlencoded, "q=1", body);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], (std::pair<std::string, std::string>{"sql", "1"}));
    EXPECT_EQ(entries[2], (std::pair<std::string, std::string>{"q", "1"}));
}

TEST(CollectForm, BodyOverTheLimitIsIgnored) {
    std::string body = "sql=1&pad=";
    // One byte too many drops the whole body, even the `sql=1` that lies well within the limit.
    body.resize(urlencoded_body_limit + 1, 'x');
    EXPECT_EQ(collect("POST", urlencoded, "q=1", body), (Entries{{"q", "1"}}));
    // Now the length is allowed but the body is marked incomplete, as when its end was never
    // received, and it is still ignored.
    body.resize(urlencoded_body_limit);
    EXPECT_EQ(collect("POST", urlencoded, "q=1", body, false), (Entries{{"q", "1"}}));
}

TEST(CollectForm, IncompleteBodyIsIgnored) {
    EXPECT_EQ(collect("POST", urlencoded, "q=1", "sql=1", false), (Entries{{"q", "1"}}));
    EXPECT_EQ(collect("POST", multipart, "q=1", multipart_body, false), (Entries{{"q", "1"}}));
}

// The first body lacks its closing delimiter and the second never contains the boundary its header
// names. Neither yields a partial result, although the first holds a readable `sql` part.
TEST(CollectForm, BadMultipartLeavesQueryValues) {
    EXPECT_EQ(collect("POST", multipart, "q=1", "--XyZ\r\nContent-Disposition: form-data; name=sql\r\n\r\nv"),
              (Entries{{"q", "1"}}));
    EXPECT_EQ(collect("POST", "multipart/form-data; boundary=Other", "q=1", multipart_body), (Entries{{"q", "1"}}));
}

// A piece with a semicolon is dropped whole rather than split there: `sql=c;d` gives neither
// `sql=c` nor `d`, while its neighbours `b=2` and `q=1` stay.
TEST(CollectForm, SemicolonPiecesAreSkippedInBodyAndQuery) {
    EXPECT_EQ(collect("POST", urlencoded, "sql=a;b&q=1", "sql=c;d&b=2"), (Entries{{"b", "2"}, {"q", "1"}}));
}

struct FirstCase {
    const char* label;
    const char* method;
    const char* content_type;
    std::string query;
    std::string body;
    const char* name;
    // No value means that the name is absent; an empty string means that it is present with an
    // empty value.
    std::optional<std::string> expected;
};
void PrintTo(const FirstCase& c, std::ostream* os) { *os << c.label; }

class FirstFormValue : public ::testing::TestWithParam<FirstCase> {};

// The first value found agrees with the first of all values collected.
TEST_P(FirstFormValue, IsTheFirstCollectedValue) {
    const auto& c = GetParam();
    const FormSource source{c.method, c.content_type, c.query, c.body, true};
    EXPECT_EQ(first_form_value(source, c.name), c.expected);
    // The same with the query's pieces found beforehand, as a request has them.
    const QueryPieces pieces(c.query);
    FormSource with_pieces = source;
    with_pieces.query_pieces = &pieces;
    EXPECT_EQ(first_form_value(with_pieces, c.name), c.expected);
    const Values all = collect_form(source);
    const std::string* collected = all.first(c.name);
    // The collected lookup gives a null pointer for an absent name, which is turned into an empty
    // optional to compare with the same expectation.
    EXPECT_EQ(collected ? std::optional<std::string>(*collected) : std::nullopt, c.expected);
}

// The names are decoded before they are compared: `api%5Fkey` is found as `api_key`, and its value
// `k+1` becomes "k 1". An empty value in the body still hides the one in the query.
INSTANTIATE_TEST_SUITE_P(
    Table, FirstFormValue,
    ::testing::Values(FirstCase{"body before query", "POST", urlencoded, "sql=q", "sql=b", "sql", "b"},
                      FirstCase{"empty body value still first", "POST", urlencoded, "sql=q", "sql=", "sql", ""},
                      FirstCase{"query when the body lacks it", "POST", urlencoded, "sql=q", "x=1", "sql", "q"},
                      FirstCase{"escaped name", "POST", urlencoded, "", "api%5Fkey=k+1", "api_key", "k 1"},
                      FirstCase{"query before multipart", "POST", multipart, "sql=q", multipart_body, "sql", "q"},
                      FirstCase{"multipart value", "POST", multipart, "", multipart_body, "sql", "from part"},
                      FirstCase{"missing", "POST", multipart, "a=1", multipart_body, "api_key", std::nullopt}),
    [](const auto& info) {
        std::string name = info.param.label;
        // GoogleTest accepts only letters, digits and underscores here, so "missing" stays and
        // "escaped name" becomes "escaped_name". Labels must still differ after this.
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

}  // namespace
}  // namespace velq::form
