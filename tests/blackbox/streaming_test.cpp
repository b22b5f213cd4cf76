// Large replies leave while their rows are read: up to 64 KiB a reply goes out
// whole with its length, past it chunked (HTTP/1.1) or until the connection ends
// (HTTP/1.0). A failure after the reply began cuts the connection, never a
// shorter "success"; a client that leaves or reads too slowly gives its pooled
// connection back.

#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <string>

#include "support/databases.hpp"
#include "support/process_stats.hpp"
#include "support/velq_server.hpp"

namespace velq::test {
namespace {

constexpr long long mib = 1024 * 1024;
constexpr int row_width = 100;
// Each row of `SELECT v FROM pad` is {"v":"<100 digits>"} and a comma: 109 bytes.
// 590 rows make a reply just below 64 KiB, 612 one just above.
constexpr int below_limit = 590;
constexpr int above_limit = 612;

std::string padded(int x) {
    std::string digits = std::to_string(x);
    return std::string(row_width - digits.size(), '0') + digits;
}

std::string pad_rows(int count) {
    std::string rows = "[";
    for (int x = 1; x <= count; ++x) rows += (x == 1 ? R"({"v":")" : R"(,{"v":")") + padded(x) + "\"}";
    return rows + "]";
}

std::string select_pad(int count) { return "SELECT v FROM pad WHERE x <= " + std::to_string(count) + " ORDER BY x"; }

std::string get_query(const std::string& statement, const std::string& version = "1.1", const std::string& method = "GET",
                      const std::string& extra = "") {
    return method + " /query?sql=" + url_encode(statement) + " HTTP/" + version + "\r\nHost: x\r\nAuthorization: Bearer " +
           test_key + "\r\n" + extra + "\r\n";
}

class Streaming : public ::testing::Test {
protected:
    void start(Environment environment = {}) {
        server.emplace(std::move(environment));
        ASSERT_TRUE(server->started()) << server->process().log();
    }

    void make_pad(int rows) {
        auto made = server->query(
            "CREATE TABLE pad AS WITH RECURSIVE k(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM k WHERE x < " +
            std::to_string(rows) + ") SELECT x, printf('%0" + std::to_string(row_width) + "d', x) AS v FROM k");
        ASSERT_TRUE(made);
        ASSERT_EQ(made->body, command_ok);
    }

    // The pooled connection and the file are free again: a read and a write both go through.
    void expect_serving() {
        auto written = server->query("INSERT INTO pad VALUES (-1, 'after')");
        ASSERT_TRUE(written);
        EXPECT_EQ(written->body, command_ok);
        auto read = server->query("SELECT v FROM pad WHERE x = -1");
        ASSERT_TRUE(read);
        EXPECT_EQ(read->body, success_rows(R"([{"v":"after"}])"));
        server->query("DELETE FROM pad WHERE x = -1");
    }

    std::optional<VelqServer> server;
};

struct FramingCase {
    const char* name;
    int rows;
    const char* callback;  // empty: plain JSON
    bool chunked;
};

class StreamingFraming : public Streaming, public ::testing::WithParamInterface<FramingCase> {};

TEST_P(StreamingFraming, RepliesComeWholeAndTheConnectionServesOn) {
    const FramingCase& c = GetParam();
    start();
    make_pad(20000);
    Connection connection(server->port());
    std::string statement = select_pad(c.rows);
    ASSERT_TRUE(connection.send("GET /query?sql=" + url_encode(statement) +
                                (std::string(c.callback).empty() ? "" : "&callback=" + std::string(c.callback)) +
                                " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + test_key + "\r\n\r\n"));
    auto response = connection.read_response();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    const std::string rows = success_rows(pad_rows(c.rows));
    const std::string expected = std::string(c.callback).empty() ? rows : std::string(c.callback) + "(" + rows + ");";
    EXPECT_TRUE(response->body == expected) << response->body.size() << " bytes, expected " << expected.size();
    EXPECT_EQ(response->header("Transfer-Encoding").has_value(), c.chunked);
    EXPECT_EQ(response->header("Content-Length").has_value(), !c.chunked);
    EXPECT_EQ(response->header("Content-Type").value_or(""),
              std::string(c.callback).empty() ? "application/json" : "application/javascript");

    // Kept alive: the next request on the same connection is answered.
    ASSERT_TRUE(connection.send(get_query("SELECT 7 AS n")));
    auto next = connection.read_response();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, success_rows(R"([{"n":"7"}])"));
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamingFraming,
                         ::testing::Values(FramingCase{"JustBelowTheLimit", below_limit, "", false},
                                           FramingCase{"JustAboveTheLimit", above_limit, "", true},
                                           FramingCase{"ManyPieces", 20000, "", true},
                                           FramingCase{"JsonpJustBelow", below_limit, "cb", false},
                                           FramingCase{"JsonpManyPieces", 20000, "cb", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Streaming, AnHttp10ClientGetsTheBodyUntilTheConnectionEnds) {
    start();
    make_pad(5000);
    Connection connection(server->port());
    ASSERT_TRUE(connection.send(get_query(select_pad(5000), "1.0", "GET", "Connection: keep-alive\r\n")));
    auto response = connection.read_response();
    ASSERT_TRUE(response);
    EXPECT_FALSE(response->header("Content-Length"));
    EXPECT_FALSE(response->header("Transfer-Encoding"));
    EXPECT_TRUE(response->body == success_rows(pad_rows(5000))) << response->body.size() << " bytes";
    EXPECT_TRUE(connection.closed_by_peer(std::chrono::seconds(10)));
}

// A cell that fails at row `at` (no ORDER BY: a sort would meet it before the first row): before the limit the error envelope as always,
// after it the connection is cut with the reply unfinished.
struct FailureCase {
    const char* name;
    int at;
    bool cut;
};

class StreamingFailure : public Streaming, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StreamingFailure, BeforeTheLimitIsAnErrorAfterItACut) {
    const FailureCase& c = GetParam();
    start({{"DB_POOL_SIZE", "1"}});
    make_pad(20000);
    Connection connection(server->port());
    ASSERT_TRUE(connection.send(get_query("SELECT v, json(CASE WHEN x < " + std::to_string(c.at) +
                                          " THEN '1' ELSE '{' END) AS j FROM pad")));
    auto response = connection.read_response();
    if (c.cut) {
        EXPECT_FALSE(response) << "a failed reply looked whole";
    } else {
        ASSERT_TRUE(response);
        EXPECT_EQ(response->body, error_body("SQL logic error: malformed JSON (1)"));
        EXPECT_TRUE(response->header("Content-Length"));
    }
    expect_serving();
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamingFailure,
                         ::testing::Values(FailureCase{"AtTheFirstRow", 1, false},
                                           FailureCase{"JustBeforeTheLimit", below_limit / 2, false},
                                           FailureCase{"AfterTheFirstPiece", 2000, true},
                                           FailureCase{"NearTheEnd", 19990, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Streaming, ClientsLeavingMidReplyGiveTheirConnectionBack) {
    start({{"DB_POOL_SIZE", "1"}});
    make_pad(50000);
    for (int round = 0; round < 3; ++round) {
        Connection leaver(server->port());
        ASSERT_TRUE(leaver.send(get_query(select_pad(50000))));
        ASSERT_TRUE(leaver.read_until("\r\n\r\n"));
    }
    expect_serving();
}

// A client that stops reading a large reply: the server holds a few pieces of it,
// not the reply, and the write limit (15 s) ends it and frees its connection,
// which a second request is waiting for.
TEST_F(Streaming, ASlowReaderHoldsLittleAndIsCutAtTheWriteLimit) {
    start({{"DB_POOL_SIZE", "1"}});
    constexpr int rows = 200000;  // a reply of about 22 MB
    make_pad(rows);
    auto before = peak_resident_bytes(server->process().pid());
    ASSERT_TRUE(before);

    Connection slow(server->port(), 4096);
    ASSERT_TRUE(slow.connected());
    ASSERT_TRUE(slow.send(get_query(select_pad(rows))));
    ASSERT_TRUE(slow.read_until("\r\n\r\n"));
    // Waits for the pooled connection that the slow reply holds.
    auto waiting = server->query("SELECT 7 AS n", std::chrono::seconds(60));
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->body, success_rows(R"([{"n":"7"}])"));

    auto after = peak_resident_bytes(server->process().pid());
    ASSERT_TRUE(after);
    std::cout << "peak RSS " << *before / mib << " MiB before, " << *after / mib << " MiB after\n";
    if (!sanitized_build) {
        EXPECT_LT(*after - *before, 16 * mib);
    }
    EXPECT_FALSE(slow.read_response()) << "the cut reply looked whole";
    expect_serving();
}

// On a test server with one pooled connection: a statement left running would
// hold up the next request.
class StreamingOnServer : public ::testing::Test {
protected:
    void start(std::optional<ServerDatabase> found, const std::string& prefix) {
        database = std::move(found);
        VELQ_REQUIRE_SERVER(database, prefix);
        Environment environment = database->environment();
        environment["DB_POOL_SIZE"] = "1";
        server.emplace(environment);
        ASSERT_TRUE(server->started()) << server->process().log();
    }

    // Clients leave a read that, read to its end, would take far longer than the wait below.
    void leave_twice(const std::string& endless) {
        for (int round = 0; round < 2; ++round) {
            Connection leaver(server->port());
            ASSERT_TRUE(leaver.send(get_query(endless)));
            ASSERT_TRUE(leaver.read_until("\r\n\r\n", std::chrono::seconds(30)));
        }
    }

    // Past the first piece, the rest of a reply is read as the rows come, on the
    // connection's own thread: rows that stop coming hold no thread, and the reply
    // is cut at the write limit (15 s).
    void expect_cut_when_rows_stop(const std::string& stalling) {
        Connection stalled(server->port());
        ASSERT_TRUE(stalled.send(get_query(stalling)));
        ASSERT_TRUE(stalled.read_until("\r\n\r\n", std::chrono::seconds(30)));
        for (int i = 0; i < 8; ++i) ASSERT_TRUE(server->get("/health")) << "a network thread waits for the rows";
        EXPECT_TRUE(stalled.closed_by_peer(std::chrono::seconds(40))) << "the reply outlived the write limit";
        EXPECT_FALSE(stalled.read_response(false, std::chrono::seconds(1))) << "the cut reply looked whole";
    }

    // The statement has ended and the connection serves the next request.
    void expect_answered_again(std::chrono::seconds limit, const std::string& rows) {
        auto next = server->query("SELECT 7 AS n", limit);
        ASSERT_TRUE(next);
        EXPECT_EQ(next->body, success_rows(rows));
    }

    ServerLock lock;
    std::optional<ServerDatabase> database;
    std::optional<VelqServer> server;
};

class StreamingPostgresql : public StreamingOnServer {
protected:
    void SetUp() override { start(postgresql_server(), postgresql_prefix); }
};

TEST_F(StreamingPostgresql, AClientLeavingALongReadCancelsItsStatement) {
    // Rows come as they are made: a set-returning function in the select list is not gathered first.
    leave_twice("SELECT generate_series(1, 1000000000) AS g, repeat('x', 100) AS x");
    expect_answered_again(std::chrono::seconds(60), R"([{"n":7}])");
}

TEST_F(StreamingPostgresql, RowsThatStopComingAreCutAtTheWriteLimit) {
    expect_cut_when_rows_stop("SELECT g AS n, repeat('x', 100) AS x FROM generate_series(1, 3000) g "
                              "UNION ALL SELECT 0, NULL FROM pg_sleep(60)");
    // The statement is cancelled: the sleep does not hold the connection.
    expect_answered_again(std::chrono::seconds(30), R"([{"n":7}])");
}

// MariaDB has no cancel on the connection itself: the statement is killed from a
// connection beside it, else every row left would be read to its end.
class StreamingMariadb : public StreamingOnServer {
protected:
    void SetUp() override { start(mariadb_server(), mariadb_prefix); }
};

TEST_F(StreamingMariadb, AClientLeavingALongReadKillsItsStatement) {
    // A billion rows of the sequence engine, made as they are sent.
    leave_twice("SELECT seq AS g, REPEAT('x', 100) AS x FROM seq_1_to_1000000000");
    expect_answered_again(std::chrono::seconds(60), R"([{"n":"7"}])");
}

TEST_F(StreamingMariadb, RowsThatStopComingAreCutAtTheWriteLimit) {
    // The row after the first 3,000 takes a minute to make.
    expect_cut_when_rows_stop("SELECT seq AS n, REPEAT('x', 100) AS x, IF(seq > 3000, SLEEP(60), 0) AS s "
                              "FROM seq_1_to_3001");
    expect_answered_again(std::chrono::seconds(30), R"([{"n":"7"}])");
}

TEST_F(StreamingMariadb, AClientLeavingABoundReadKillsItsStatement) {
    // The same read with a parameter, which runs as a prepared statement.
    const std::string endless = "SELECT seq AS g, REPEAT('x', 100) AS x FROM seq_1_to_1000000000 WHERE seq > ?";
    for (int round = 0; round < 2; ++round) {
        Connection leaver(server->port());
        ASSERT_TRUE(leaver.send("GET /query?sql=" + url_encode(endless) + "&params=" + url_encode("[0]") +
                                " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + test_key + "\r\n\r\n"));
        ASSERT_TRUE(leaver.read_until("\r\n\r\n", std::chrono::seconds(30)));
    }
    expect_answered_again(std::chrono::seconds(60), R"([{"n":"7"}])");
}

}  // namespace
}  // namespace velq::test
