// SQLite statements are tried on the network thread first and passed to a worker
// when they would wait or take too long. Through the real binary: a write that
// outlasts the try is stored once, rows that outlast it come whole and in order,
// and another process's lock is waited for (on a worker) instead of failing.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <future>
#include <vector>
#include <string>

#include "support/databases.hpp"
#include "support/velq_server.hpp"

namespace velq::test {
namespace {

using namespace std::chrono_literals;

struct ModeCase {
    const char* name;
    const char* database;  // DB_DATABASE: commits that need no sync, so writes are tried too
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

const ModeCase modes[] = {
    {"RollbackJournal", "velq.db?_pragma=synchronous(OFF)"},
    {"Wal", "velq.db?_pragma=journal_mode(WAL)&_pragma=synchronous(OFF)"},
};

class SqliteQuickStatements : public ::testing::TestWithParam<ModeCase> {
protected:
    void SetUp() override {
        server = std::make_unique<VelqServer>(Environment{{"DB_DATABASE", GetParam().database}});
        ASSERT_TRUE(server->started()) << server->process().log();
    }

    std::optional<HttpResponse> post(const std::string& statement) {
        return server->authorized("POST", "/query", {{"Content-Type", "application/x-www-form-urlencoded"}},
                                  "sql=" + url_encode(statement));
    }

    std::unique_ptr<VelqServer> server;
};

// Tried first and stopped once its time was up, then run again on a worker: the
// first run must have left nothing behind.
TEST_P(SqliteQuickStatements, AWriteThatOutlastsTheTryIsStoredOnce) {
    ASSERT_EQ(post("CREATE TABLE big (n INTEGER UNIQUE, pad TEXT)")->body, command_ok);
    const std::string long_insert =
        "INSERT INTO big SELECT x, printf('%0100d', x) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
        "SELECT x + 1 FROM c WHERE x < 200000) SELECT x FROM c)";
    auto reply = post(long_insert);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, command_ok);
    EXPECT_EQ(server->query("SELECT count(*) AS n FROM big")->body, success_rows(R"([{"n":"200000"}])"));
}

// Rows that come slower than the try allows: the reply goes on from where the
// network thread stopped, every row once and in order, sent whole below the
// whole-reply limit and in pieces above it.
struct SlowRowsCase {
    const char* name;
    int rows;
    bool whole;  // sent with Content-Length
};
void PrintTo(const SlowRowsCase& c, std::ostream* os) { *os << c.name; }

class SqliteQuickSlowRows : public ::testing::TestWithParam<std::tuple<ModeCase, SlowRowsCase>> {};

TEST_P(SqliteQuickSlowRows, ComeWholeAndInOrder) {
    const auto& [mode, rows] = GetParam();
    VelqServer server(Environment{{"DB_DATABASE", mode.database}});
    ASSERT_TRUE(server.started()) << server.process().log();
    ASSERT_TRUE(server.query("SELECT 1"));  // a pooled connection to try on
    // Each row makes 20 KB of random bytes first: a few microseconds a row.
    const std::string slow = "SELECT x, length(randomblob(20000)) AS l FROM (WITH RECURSIVE c(x) AS (SELECT 1 "
                             "UNION ALL SELECT x + 1 FROM c WHERE x < " + std::to_string(rows.rows) + ") SELECT x FROM c)";
    std::string expected;
    for (int x = 1; x <= rows.rows; ++x) {
        expected += std::string(x == 1 ? "" : ",") + R"({"l":"20000","x":")" + std::to_string(x) + R"("})";
    }
    auto reply = server.query(slow);
    ASSERT_TRUE(reply);
    const std::string whole = success_rows("[" + expected + "]");
    EXPECT_TRUE(reply->body == whole) << reply->body.size() << " bytes, " << whole.size() << " expected; starts "
                                      << reply->body.substr(0, 200);
    EXPECT_EQ(reply->header("Content-Length").has_value(), rows.whole);
    EXPECT_EQ(reply->header("Transfer-Encoding").has_value(), !rows.whole);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, SqliteQuickSlowRows,
                         ::testing::Combine(::testing::ValuesIn(modes),
                                            ::testing::Values(SlowRowsCase{"BelowTheWholeReplyLimit", 2000, true},
                                                              SlowRowsCase{"AboveIt", 20000, false})),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// Another process holds the file: the statement waits for it on a worker, as the
// busy timeout says, instead of failing on the network thread. (In WAL mode the
// read goes ahead beside the other process's write.)
TEST_P(SqliteQuickStatements, AnotherProcessesLockIsWaitedFor) {
    ASSERT_EQ(post("CREATE TABLE t (v INTEGER)")->body, command_ok);
    sqlite3* outsider = nullptr;
    ASSERT_EQ(sqlite3_open((server->dir().path() / "velq.db").c_str(), &outsider), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(outsider, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    auto read = std::async(std::launch::async, [&] { return server->query("SELECT count(*) AS n FROM t"); });
    auto write = std::async(std::launch::async, [&] { return post("INSERT INTO t VALUES (1)"); });
    EXPECT_EQ(write.wait_for(300ms), std::future_status::timeout) << "the write did not wait";
    EXPECT_EQ(server->get("/health")->status, 200);
    ASSERT_EQ(sqlite3_exec(outsider, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(outsider);

    auto read_reply = read.get();
    ASSERT_TRUE(read_reply);
    EXPECT_TRUE(read_reply->body == success_rows(R"([{"n":"0"}])") || read_reply->body == success_rows(R"([{"n":"1"}])"))
        << read_reply->body;
    EXPECT_EQ(write.get()->body, command_ok);
    EXPECT_EQ(server->query("SELECT count(*) AS n FROM t")->body, success_rows(R"([{"n":"1"}])"));
}

std::string name_of(const ::testing::TestParamInfo<ModeCase>& info) { return info.param.name; }
INSTANTIATE_TEST_SUITE_P(Sqlite, SqliteQuickStatements, ::testing::ValuesIn(modes), name_of);

// A read that outlasts its try holds the one pooled connection while it goes on;
// statements that wait for that connection must not keep it from going on.
TEST(SqliteQuickHandOver, AReadGoingOnIsNotQueuedBehindStatementsWaitingForItsConnection) {
    VelqServer server(Environment{{"DB_POOL_SIZE", "1"}});
    ASSERT_TRUE(server.started()) << server.process().log();
    auto post = [&](const std::string& statement) {
        return server.authorized("POST", "/query", {{"Content-Type", "application/x-www-form-urlencoded"}},
                                 "sql=" + url_encode(statement));
    };
    ASSERT_EQ(post("CREATE TABLE t (v INTEGER)")->body, command_ok);
    const std::string slow = "SELECT x, length(randomblob(20000)) AS l FROM (WITH RECURSIVE c(x) AS (SELECT 1 "
                             "UNION ALL SELECT x + 1 FROM c WHERE x < 1000) SELECT x FROM c)";
    for (int round = 0; round < 10; ++round) {
        std::vector<std::future<std::optional<HttpResponse>>> replies;
        replies.push_back(std::async(std::launch::async, [&] { return server.query(slow); }));
        for (int w = 0; w < 4; ++w) {
            replies.push_back(std::async(std::launch::async, [&] { return post("INSERT INTO t VALUES (1)"); }));
        }
        for (auto& reply : replies) {
            auto got = reply.get();
            ASSERT_TRUE(got) << "no reply in round " << round;
            EXPECT_EQ(got->status, 200);
        }
    }
    EXPECT_EQ(server.query("SELECT count(*) AS n FROM t")->body, success_rows(R"([{"n":"40"}])"));
}

}  // namespace
}  // namespace velq::test
