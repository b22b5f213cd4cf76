// Bodies far over the form limits, streamed to /query: each is answered as if the
// oversized body held nothing, and the server's memory stays bounded throughout
// (its peak resident size is read from /proc after the request).

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "support/process_stats.hpp"
#include "support/velq_server.hpp"

namespace velq::test {
namespace {

enum class Framing { length, chunked };

constexpr std::size_t mib = 1024 * 1024;
const std::string boundary = "velq-fault-boundary";
const std::string multipart_type = "multipart/form-data; boundary=" + boundary;
const std::string urlencoded_type = "application/x-www-form-urlencoded";

const std::string sql_required = R"({"status":"error","message":"'sql' is required parameter","data":{}})";
std::string one_row(const std::string& row) {
    return R"({"status":"success","message":"Query successful","data":{"rows":[)" + row + "]}}";
}

// Multipart data: a "sql" part, then a "pad" part whose value the filler makes up.
const std::string multipart_before = "--" + boundary +
                                     "\r\nContent-Disposition: form-data; name=\"sql\"\r\n\r\nSELECT 1 AS a\r\n--" +
                                     boundary + "\r\nContent-Disposition: form-data; name=\"pad\"\r\n\r\n";
const std::string multipart_after = "\r\n--" + boundary + "--\r\n";
const std::string urlencoded_before = "sql=" + url_encode("SELECT 1 AS a") + "&pad=";

struct BodyCase {
    const char* name;
    std::string target;
    std::string content_type;
    Framing framing;
    std::string before;  // body bytes ahead of the filler
    std::size_t filler;  // bytes of "a"
    std::string after;
    std::string reply;
};
void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

// The body in pieces of at most a mebibyte, as sent in the request.
template <class Send>
bool stream_body(const BodyCase& c, Send send) {
    static const std::string filler(mib, 'a');
    auto piece = [&](std::string_view bytes) {
        if (bytes.empty()) return true;
        if (c.framing == Framing::length) return send(bytes);
        char size[24];
        std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
        return send(size) && send(bytes) && send("\r\n");
    };
    if (!piece(c.before)) return false;
    for (std::size_t left = c.filler; left > 0;) {
        std::size_t n = std::min(left, filler.size());
        if (!piece(std::string_view(filler).substr(0, n))) return false;
        left -= n;
    }
    if (!piece(c.after)) return false;
    return c.framing == Framing::length || send("0\r\n\r\n");
}

class FaultLargeBodies : public ::testing::TestWithParam<BodyCase> {};

TEST_P(FaultLargeBodies, AreAnsweredWithBoundedMemoryAndServingGoesOn) {
    const BodyCase& c = GetParam();
    VelqServer server;  // its own process, so the peak belongs to this body alone
    ASSERT_TRUE(server.started()) << server.process().log();

    const std::size_t body_size = c.before.size() + c.filler + c.after.size();
    Connection connection(server.port());
    std::string head = "POST " + c.target + " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + test_key +
                       "\r\nContent-Type: " + c.content_type + "\r\n";
    head += c.framing == Framing::chunked
                ? std::string("Transfer-Encoding: chunked\r\n")
                : "Content-Length: " + std::to_string(body_size) + "\r\n";
    ASSERT_TRUE(connection.send(head + "\r\n"));
    // Loopback outruns the 15 s request limit by far; a refusal mid-way shows below.
    bool sent_all = stream_body(c, [&](std::string_view bytes) { return connection.send(bytes); });
    EXPECT_TRUE(sent_all) << "the server stopped reading the body";
    auto response = connection.read_response();
    ASSERT_TRUE(response) << "no reply to the body";
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, c.reply);

    auto peak = peak_resident_bytes(server.process().pid());
    ASSERT_TRUE(peak);
    if (!sanitized_build) {
        EXPECT_LT(*peak, 150 * mebibyte);
    }
    std::cout << "[ figures  ] " << c.name << ": " << body_size / mib << " MiB body, server peak resident "
              << *peak / 1024 << " KiB\n";
    RecordProperty("body_mib", static_cast<int>(body_size / mib));
    RecordProperty("peak_resident_kib", static_cast<int>(*peak / 1024));

    // The same connection and new ones go on being served.
    ASSERT_TRUE(connection.send("GET /health HTTP/1.1\r\nHost: x\r\n\r\n"));
    auto health = connection.read_response();
    ASSERT_TRUE(health);
    EXPECT_EQ(health->body, R"({"alive": true})");
    auto query = server.query("SELECT 3 AS c");
    ASSERT_TRUE(query);
    EXPECT_EQ(query->body, one_row(R"({"c":"3"})"));
}

const std::string sql_in_query = "/query?sql=" + url_encode("SELECT 2 AS b");

INSTANTIATE_TEST_SUITE_P(
    OverTheLimits, FaultLargeBodies,
    ::testing::Values(
        BodyCase{"UrlEncodedByLength", "/query", urlencoded_type, Framing::length, urlencoded_before, 200 * mib, "",
                 sql_required},
        BodyCase{"UrlEncodedChunked", "/query", urlencoded_type, Framing::chunked, urlencoded_before, 200 * mib, "",
                 sql_required},
        BodyCase{"UrlEncodedWithSqlInTheQueryString", sql_in_query, urlencoded_type, Framing::length,
                 urlencoded_before, 200 * mib, "", one_row(R"({"b":"2"})")},
        BodyCase{"MultipartByLength", "/query", multipart_type, Framing::length, multipart_before, 200 * mib,
                 multipart_after, sql_required},
        BodyCase{"MultipartChunkedWithSqlInTheQueryString", sql_in_query, multipart_type, Framing::chunked,
                 multipart_before, 200 * mib, multipart_after, one_row(R"({"b":"2"})")},
        // Kept whole by the server, yet over the 42 MiB of values.
        BodyCase{"MultipartJustOverTheValueLimit", "/query", multipart_type, Framing::length, multipart_before,
                 45 * mib, multipart_after, sql_required}),
    [](const auto& info) { return std::string(info.param.name); });

// The largest bodies that are still read: memory stays bounded for them too.
INSTANTIATE_TEST_SUITE_P(
    AtTheLimits, FaultLargeBodies,
    ::testing::Values(BodyCase{"UrlEncodedOfExactlyTenMebibytes", "/query", urlencoded_type, Framing::length,
                               urlencoded_before, 10 * mib - urlencoded_before.size(), "", one_row(R"({"a":"1"})")},
                      BodyCase{"MultipartValuesJustUnderTheLimit", "/query", multipart_type, Framing::chunked,
                               multipart_before, 41 * mib, multipart_after, one_row(R"({"a":"1"})")}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velq::test
