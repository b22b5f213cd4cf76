/*
 * Checks the exact text of a reply's head: status line, content type and handler headers, date,
 * connection header and length. Each case fills a ResponseWriter, formats the head with a body
 * size and framing, and compares the whole string, so header order and line ends count as well.
 */
#include <gtest/gtest.h>

#include "platform/http/response_head.hpp"

namespace velq::http {
namespace {

// Fixed so that the output is predictable; the expected texts repeat it literally and must change
// with it.
constexpr std::string_view date = "Mon, 14 Dec 2026 09:00:00 GMT";

struct HeadCase {
    std::string name;
    int status;
    std::vector<std::pair<std::string, std::string>> headers;
    std::size_t body_size;
    // Written in the table as version, keep-alive flag and date: {10, true, date} is HTTP/1.0 kept
    // alive.
    ReplyFraming framing;
    std::string expected;
};

class FormatResponseHead : public ::testing::TestWithParam<HeadCase> {};

TEST_P(FormatResponseHead, WritesStatusHeadersAndFraming) {
    const HeadCase& c = GetParam();
    ResponseWriter writer;
    for (const auto& [name, value] : c.headers) writer.set_header(name, value);
    writer.set_status(c.status);
    // Text already in the string must be replaced, not appended to.
    std::string out = "left over from the previous reply";
    format_response_head(out, writer, c.body_size, c.framing);
    EXPECT_EQ(out, c.expected);
}

// The connection header appears only where the reply departs from its version's default: closing
// on HTTP/1.1, staying open on HTTP/1.0. A body without a type gets plain text, an empty one gets
// no type. An empty 200 reply still states length 0, while 204 states none.
INSTANTIATE_TEST_SUITE_P(
    Heads, FormatResponseHead,
    ::testing::Values(
        HeadCase{"JsonKeptAlive", 200, {{"Content-Type", "application/json"}}, 15, {11, true, date},
                 "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nDate: Mon, 14 Dec 2026 09:00:00 GMT\r\n"
                 "Content-Length: 15\r\n\r\n"},
        HeadCase{"BodyWithoutTypeGetsPlainText", 404, {}, 19, {11, true, date},
                 "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\n"
                 "Date: Mon, 14 Dec 2026 09:00:00 GMT\r\nContent-Length: 19\r\n\r\n"},
        HeadCase{"EmptyBodyHasNoType", 405, {}, 0, {11, true, date},
                 "HTTP/1.1 405 Method Not Allowed\r\nDate: Mon, 14 Dec 2026 09:00:00 GMT\r\nContent-Length: 0\r\n\r\n"},
        HeadCase{"Http11Closing", 200, {}, 0, {11, false, date},
                 "HTTP/1.1 200 OK\r\nDate: Mon, 14 Dec 2026 09:00:00 GMT\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
        HeadCase{"Http10KeptAlive", 200, {}, 0, {10, true, date},
                 "HTTP/1.0 200 OK\r\nDate: Mon, 14 Dec 2026 09:00:00 GMT\r\nConnection: keep-alive\r\n"
                 "Content-Length: 0\r\n\r\n"},
        HeadCase{"Http10Closing", 200, {}, 0, {10, false, date},
                 "HTTP/1.0 200 OK\r\nDate: Mon, 14 Dec 2026 09:00:00 GMT\r\nContent-Length: 0\r\n\r\n"},
        HeadCase{"NoContentHasNoLength", 204, {}, 0, {11, true, date},
                 "HTTP/1.1 204 No Content\r\nDate: Mon, 14 Dec 2026 09:00:00 GMT\r\n\r\n"},
        HeadCase{"HandlerHeadersKeepTheirOrder", 404, {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}}, 19, {11, true, date},
                 "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nX-Content-Type-Options: nosniff\r\n"
                 "Date: Mon, 14 Dec 2026 09:00:00 GMT\r\nContent-Length: 19\r\n\r\n"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velq::http
