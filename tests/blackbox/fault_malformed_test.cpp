// Hostile and broken requests beyond the basic malformed ones: bad chunked framing,
// NUL bytes, oversized and countless headers, garbage, ambiguous body framing.
// Each gets exactly one refusal and a closed connection (or, where the request is
// acceptable after all, its answer), and the server goes on serving.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/shared_server.hpp"
#include "support/velq_server.hpp"

namespace velq::test {
namespace {

using namespace std::chrono_literals;

// Sends bytes on a fresh connection, optionally half-closes, and reads until the
// server closes or `limit` passes.
struct Exchange {
    std::string received;
    bool closed = false;
};
Exchange exchange(int port, const std::string& bytes, bool half_close, std::chrono::milliseconds limit = 5s) {
    Exchange result;
    int fd = connect_loopback(port);
    if (fd < 0) return result;
    // The server may refuse before taking everything; what it answered still counts.
    send_all(fd, bytes);
    if (half_close) ::shutdown(fd, SHUT_WR);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd waiting{fd, POLLIN, 0};
        if (wait.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(wait.count())) <= 0) break;
        char chunk[65536];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            result.closed = true;
            break;
        }
        result.received.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return result;
}

// The status line of every response in the bytes (no reply body here names a version).
std::vector<std::string> status_lines(const std::string& received) {
    std::vector<std::string> lines;
    for (std::size_t at = received.find("HTTP/1."); at != std::string::npos; at = received.find("HTTP/1.", at + 1))
        lines.push_back(received.substr(at, received.find("\r\n", at) - at));
    return lines;
}

struct MalformedCase {
    const char* name;
    std::string bytes;
    std::string status_line;  // of the one reply expected; empty: none, only a close
    bool half_close = false;  // the client ends its side after the bytes
};
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

const std::string refused = "HTTP/1.1 400 Bad Request";
const std::string too_large = "HTTP/1.1 431 Request Header Fields Too Large";
const std::string not_implemented = "HTTP/1.1 501 Not Implemented";
const std::string chunked_post = "POST /health HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";

std::string with_headers(int count, const std::string& extra = "") {
    std::string text = "GET /health HTTP/1.1\r\nHost: x\r\n" + extra;
    for (int i = 0; i < count; ++i) text += "X-" + std::to_string(i) + ": v\r\n";
    return text + "\r\n";
}

std::string bytes_from(unsigned char first, unsigned char last) {
    std::string text;
    for (unsigned c = first; c <= last; ++c) text.push_back(static_cast<char>(c));
    return text;
}

class FaultMalformed : public SharedServer<FaultMalformed, ::testing::TestWithParam<MalformedCase>> {
public:
    static Environment environment() { return {}; }
};

TEST_P(FaultMalformed, GetsOneRefusalAndACloseAndServingGoesOn) {
    ASSERT_TRUE(server->started()) << server->process().log();
    const MalformedCase& c = GetParam();
    Exchange result = exchange(server->port(), c.bytes, c.half_close);

    EXPECT_TRUE(result.closed) << "the connection stayed open; received: " << result.received.substr(0, 200);
    auto lines = status_lines(result.received);
    if (c.status_line.empty()) {
        EXPECT_EQ(result.received, "");
    } else {
        // One reply only: nothing of the request's bytes was taken for a second request.
        ASSERT_EQ(lines.size(), 1u) << result.received.substr(0, 400);
        EXPECT_EQ(lines[0], c.status_line);
    }

    auto health = request(server->port(), "GET", "/health");
    ASSERT_TRUE(health) << "the server did not answer after the request";
    EXPECT_EQ(health->body, R"({"alive": true})");
    EXPECT_TRUE(server->process().running());
}

INSTANTIATE_TEST_SUITE_P(
    Requests, FaultMalformed,
    ::testing::Values(
        // Chunked framing.
        MalformedCase{"ChunkSizeOverflowingSixtyFourBits", chunked_post + "FFFFFFFFFFFFFFFFFFFFFF\r\nabc\r\n0\r\n\r\n",
                      refused},
        MalformedCase{"ChunkDataWithoutItsLineEnd", chunked_post + "5\r\nhelloX0\r\n\r\n", refused},
        MalformedCase{"ChunkExtensionWithAControlByte", chunked_post + "5;\x01\r\nhello\r\n0\r\n\r\n", refused},
        MalformedCase{"ChunkCutShortByTheClient", chunked_post + "a\r\nhello", "", true},
        // NUL and other bytes where none may stand.
        MalformedCase{"NulInTheTarget", std::string("GET /hea\0lth HTTP/1.1\r\nHost: x\r\n\r\n", 35), refused},
        MalformedCase{"NulInTheMethod", std::string("G\0T /health HTTP/1.1\r\nHost: x\r\n\r\n", 34), refused},
        MalformedCase{"NulInTheVersion", std::string("GET /health HTTP/1.\0\r\nHost: x\r\n\r\n", 34), refused},
        MalformedCase{"GarbageBytesForARequestLine", bytes_from(0x80, 0xFF) + "\r\n\r\n", refused},
        MalformedCase{"TlsHandshakeOnThePlainPort", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) +
                                                        std::string(64, '\0'),
                      refused},
        MalformedCase{"OnlyLineEnds", "\r\n\r\n\r\n", refused},
        // Sizes and counts.
        MalformedCase{"TwoHundredThousandHeaders", with_headers(200'000), too_large},
        MalformedCase{"HeaderLineOverOneMebibyteWithoutLineEnd",
                      "GET /health HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(1100 * 1024, 'a'), too_large},
        MalformedCase{"RequestLineOverOneMebibyteWithoutLineEnd", "GET /" + std::string(1100 * 1024, 'a'),
                      too_large},
        // Body framing that two parties could read two ways.
        MalformedCase{"ContentLengthWithTransferEncoding",
                      "POST /health HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "0\r\n\r\nGET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n",
                      refused},
        // A coding we do not know is not implemented; "chunked" twice has no sound framing.
        MalformedCase{"TransferEncodingOtherThanChunked",
                      "POST /health HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n"
                      "GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n",
                      not_implemented},
        MalformedCase{"ChunkedNotTheLastTransferEncoding",
                      "POST /health HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, gzip\r\n\r\n0\r\n\r\n"
                      "GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n",
                      not_implemented},
        MalformedCase{"CodingBeforeAFinalChunked",
                      "POST /health HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n"
                      "GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n",
                      not_implemented},
        MalformedCase{"CodingInASecondTransferEncodingLine",
                      "POST /health HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n"
                      "\r\n0\r\n\r\nGET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n",
                      not_implemented},
        MalformedCase{"ChunkedTwice",
                      "POST /health HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, chunked\r\n\r\n0\r\n\r\n"
                      "GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n",
                      refused},
        // Header rules of HTTP/1.1: no folded lines, the host named once.
        MalformedCase{"ObsoleteLineFolding", "GET /health HTTP/1.1\r\nHost: x\r\nX-Folded: a\r\n b\r\n\r\n", refused},
        MalformedCase{"FoldedLineWithATab", "GET /health HTTP/1.1\r\nHost: x\r\nX-Folded: a\r\n\tb\r\n\r\n", refused},
        MalformedCase{"Http11WithoutHost", "GET /health HTTP/1.1\r\nX-A: b\r\n\r\n", refused},
        MalformedCase{"TwoHosts", "GET /health HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n", refused},
        MalformedCase{"Http10WithTwoHosts", "GET /health HTTP/1.0\r\nHost: x\r\nHost: y\r\n\r\n", refused},
        MalformedCase{"NegativeContentLength", "POST /health HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\n", refused},
        MalformedCase{"NonNumericContentLength", "POST /health HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n",
                      refused},
        MalformedCase{"ContentLengthOverflowingSixtyFourBits",
                      "POST /health HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999999999999999\r\n\r\n", refused},
        MalformedCase{"TwoDifferentContentLengths",
                      "POST /health HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", refused},
        // Acceptable after all: answered, then the connection ends as asked.
        MalformedCase{"Http10WithoutHost", "GET /health HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK"},
        // HTTP/1.0 knows no transfer codings: answered, then the framing is not trusted further.
        MalformedCase{"Http10WithTransferEncoding",
                      "POST /health HTTP/1.0\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "0\r\n\r\nGET /nowhere HTTP/1.0\r\n\r\n",
                      "HTTP/1.0 200 OK"},
        MalformedCase{"FiftyThousandHeadersUnderTheLimit", with_headers(50'000, "Connection: close\r\n"),
                      "HTTP/1.1 200 OK"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velq::test
