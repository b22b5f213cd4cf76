// The real binary on an SQLite file in both journal modes, under reads and writes
// from many clients at once. SQLite's busy timeout is set to 0 here, so a
// connection of ours that waited in SQLite's busy handler for another would
// answer with an SQLITE_BUSY error instead of pausing.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/all_at_once.hpp"
#include "support/databases.hpp"
#include "support/velq_server.hpp"

namespace velq::test {
namespace {

using namespace std::chrono_literals;

struct ModeCase {
    const char* name;
    const char* database;  // DB_DATABASE
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

// Without sync, commits need no wait for the disk, so writes are tried on the
// network threads too (besides reads), and passed to the workers when they would wait.
const ModeCase modes[] = {
    {"RollbackJournal", "velq.db?_pragma=busy_timeout(0)"},
    {"Wal", "velq.db?_pragma=journal_mode(WAL)&_pragma=busy_timeout(0)"},
    {"RollbackJournalWithoutSync", "velq.db?_pragma=busy_timeout(0)&_pragma=synchronous(OFF)"},
    {"WalWithoutSync", "velq.db?_pragma=journal_mode(WAL)&_pragma=busy_timeout(0)&_pragma=synchronous(OFF)"},
};

std::string name_of(const ::testing::TestParamInfo<ModeCase>& info) { return info.param.name; }

// Replies that were not what they should be, collected from many threads.
class Unexpected {
public:
    void check(const std::string& statement, const std::optional<HttpResponse>& reply, bool command) {
        const bool ok = reply && reply->status == 200 &&
                        (command ? reply->body == command_ok : starts_with(reply->body, success_rows_start));
        if (ok) return;
        std::lock_guard lock(mutex_);
        replies_.push_back(statement + " -> " + (reply ? reply->body : std::string("no reply")));
    }
    std::vector<std::string> replies() const {
        std::lock_guard lock(mutex_);
        return replies_;
    }

private:
    static inline const std::string success_rows_start = R"({"status":"success","message":"Query successful","data":{"rows":[)";
    mutable std::mutex mutex_;
    std::vector<std::string> replies_;
};

class SqliteLocks : public ::testing::TestWithParam<ModeCase> {
protected:
    void start(Environment environment = {}, const StartOptions& options = {}) {
        environment["DB_DATABASE"] = GetParam().database;
        server = std::make_unique<VelqServer>(environment, options);
        ASSERT_TRUE(server->started()) << server->process().log();
        command("CREATE TABLE t (id INTEGER PRIMARY KEY, who TEXT UNIQUE)");
    }

    // A command sent as a form body, as clients that write usually do; with `params`
    // (a JSON array) when given.
    std::optional<HttpResponse> post(const std::string& statement, const std::string& params = "") {
        std::string body = "sql=" + url_encode(statement);
        if (!params.empty()) body += "&params=" + url_encode(params);
        return server->authorized("POST", "/query", {{"Content-Type", "application/x-www-form-urlencoded"}}, body);
    }
    void command(const std::string& statement) {
        auto reply = post(statement);
        ASSERT_TRUE(reply) << statement;
        ASSERT_EQ(reply->body, command_ok) << statement;
    }
    // The single text value of a one-row, one-column query.
    std::string value_of(const std::string& statement) {
        auto reply = server->query(statement);
        if (!reply) return "no reply";
        const std::string start = R"({"status":"success","message":"Query successful","data":{"rows":[{"v":")";
        if (!starts_with(reply->body, start)) return reply->body;
        return reply->body.substr(start.size(), reply->body.find('"', start.size()) - start.size());
    }

    std::unique_ptr<VelqServer> server;
    Unexpected unexpected;
};

// One write in five, single-row reads by key for the rest: every reply succeeds
// and every write is stored exactly once.
TEST_P(SqliteLocks, ConcurrentWritersAndReadersAllSucceed) {
    start();
    constexpr int clients = 16, requests = 30;
    std::vector<std::function<void()>> jobs;
    for (int c = 0; c < clients; ++c) {
        jobs.push_back([&, c] {
            for (int r = 0; r < requests; ++r) {
                if (r % 5 == 0) {
                    const std::string insert = "INSERT INTO t (who) VALUES ('c" + std::to_string(c) + "-" +
                                               std::to_string(r) + "')";
                    unexpected.check(insert, post(insert), true);
                } else {
                    const std::string select = "SELECT who FROM t WHERE id = " + std::to_string(r + c);
                    unexpected.check(select, server->query(select), false);
                }
            }
        });
    }
    all_at_once(jobs);

    EXPECT_EQ(unexpected.replies(), std::vector<std::string>{});
    const std::string written = std::to_string(clients * requests / 5);
    EXPECT_EQ(value_of("SELECT CAST(count(*) AS TEXT) AS v FROM t"), written);
    EXPECT_EQ(value_of("SELECT CAST(count(DISTINCT who) AS TEXT) AS v FROM t WHERE who LIKE 'c%-%'"), written);
}

// Writes from many clients at once, some with bound values, some of which fail:
// one on a key that is taken, one undone by a trigger that rolls back its
// transaction. On a busy server writes that come together may share a commit;
// each reply is still the one the write gets alone, and each write that
// succeeded is stored once.
TEST_P(SqliteLocks, FailingWritesAmongOthersFailAsTheyDoAlone) {
    start();
    command("CREATE TRIGGER undo BEFORE INSERT ON t WHEN NEW.who LIKE 'undo%' "
            "BEGIN SELECT RAISE(ROLLBACK, 'undone by the trigger'); END");
    command("INSERT INTO t (who) VALUES ('taken')");
    const std::string taken = "INSERT INTO t (who) VALUES ('taken')";
    const std::string undone = "INSERT INTO t (who) VALUES ('undo')";
    const std::optional<HttpResponse> taken_alone = post(taken), undone_alone = post(undone);
    ASSERT_TRUE(taken_alone && undone_alone);
    ASSERT_TRUE(starts_with(taken_alone->body, R"({"status":"error")")) << taken_alone->body;
    ASSERT_TRUE(starts_with(undone_alone->body, R"({"status":"error")")) << undone_alone->body;

    constexpr int clients = 16, requests = 12;
    std::atomic<int> wrong_failures{0};
    std::vector<std::function<void()>> jobs;
    for (int c = 0; c < clients; ++c) {
        jobs.push_back([&, c] {
            for (int r = 0; r < requests; ++r) {
                const std::string who = "c" + std::to_string(c) + "-" + std::to_string(r);
                const std::string mine = "INSERT INTO t (who) VALUES ('" + who + "')";
                if (r % 4 == 1 || r % 4 == 3) {
                    const std::string& failing = r % 4 == 1 ? taken : undone;
                    const std::optional<HttpResponse> reply = post(failing);
                    const HttpResponse& alone = r % 4 == 1 ? *taken_alone : *undone_alone;
                    if (!reply || reply->body != alone.body || reply->status != alone.status) ++wrong_failures;
                } else if (c % 2 == 0) {
                    unexpected.check(mine, post(mine), true);
                } else {
                    // The same row, its value bound to a placeholder.
                    unexpected.check(mine + " bound", post("INSERT INTO t (who) VALUES (?)", "[\"" + who + "\"]"),
                                     true);
                }
            }
        });
    }
    all_at_once(jobs);

    EXPECT_EQ(unexpected.replies(), std::vector<std::string>{});
    EXPECT_EQ(wrong_failures.load(), 0);
    const std::string written = std::to_string(clients * requests / 2);
    EXPECT_EQ(value_of("SELECT CAST(count(*) AS TEXT) AS v FROM t WHERE who LIKE 'c%-%'"), written);
    EXPECT_EQ(value_of("SELECT CAST(count(DISTINCT who) AS TEXT) AS v FROM t WHERE who LIKE 'c%-%'"), written);
    EXPECT_EQ(value_of("SELECT CAST(count(*) AS TEXT) AS v FROM t WHERE who NOT LIKE 'c%-%'"), "1");
}

// Texts that hold a whole transaction run alone and whole: readers never see
// one of its two rows without the other, and the reader that turns writer inside
// it (SELECT, then INSERT) never meets another writer.
TEST_P(SqliteLocks, TransactionsInOneTextRunWhole) {
    start();
    constexpr int writers = 8, readers = 8, rounds = 10;
    std::vector<std::function<void()>> jobs;
    for (int w = 0; w < writers; ++w) {
        jobs.push_back([&, w] {
            for (int r = 0; r < rounds; ++r) {
                const std::string who = "'w" + std::to_string(w) + "-" + std::to_string(r);
                const std::string text = "BEGIN; SELECT count(*) FROM t; INSERT INTO t (who) VALUES (" + who +
                                         "a'); INSERT INTO t (who) VALUES (" + who + "b'); COMMIT";
                unexpected.check(text, post(text), true);
            }
        });
    }
    std::atomic<int> odd{0};
    for (int r = 0; r < readers; ++r) {
        jobs.push_back([&] {
            for (int i = 0; i < rounds; ++i) {
                const std::string count = "SELECT count(*) % 2 AS odd FROM t";
                auto reply = server->query(count);
                unexpected.check(count, reply, false);
                if (reply && reply->body != success_rows(R"([{"odd":"0"}])")) ++odd;
            }
        });
    }
    all_at_once(jobs);

    EXPECT_EQ(unexpected.replies(), std::vector<std::string>{});
    EXPECT_EQ(odd.load(), 0);
    EXPECT_EQ(value_of("SELECT CAST(count(*) AS TEXT) AS v FROM t"), std::to_string(2 * writers * rounds));
}

// A transaction left open ends with its request: it is rolled back and holds no
// lock afterwards, so a pool of two goes on serving everyone.
struct LeftOpen {
    std::string text;
    bool fails;  // the reply is the failure of a statement inside the transaction
};

TEST_P(SqliteLocks, TransactionLeftOpenEndsWithItsRequest) {
    start({{"DB_POOL_SIZE", "2"}});
    const std::vector<LeftOpen> texts = {
        {"BEGIN; INSERT INTO t (who) VALUES ('open-1')", false},
        {"BEGIN IMMEDIATE; INSERT INTO t (who) VALUES ('open-2')", false},
        {"BEGIN EXCLUSIVE; INSERT INTO t (who) VALUES ('open-3')", false},
        {"SAVEPOINT s; INSERT INTO t (who) VALUES ('open-4')", false},
        {"BEGIN; SELECT count(*) FROM t", false},
        {"BEGIN", false},
        {"BEGIN; INSERT INTO t (who) VALUES ('open-5'); INSERT INTO t (who) VALUES ('open-5')", true},
        {"SELECT 1; BEGIN; INSERT INTO t (who) VALUES ('open-6')", false},
    };
    std::atomic<int> failed{0};
    std::vector<std::function<void()>> jobs;
    for (int c = 0; c < 6; ++c) {
        jobs.push_back([&, c] {
            for (std::size_t i = 0; i < texts.size(); ++i) {
                const bool query = starts_with(texts[i].text, "SELECT");
                auto reply = query ? server->query(texts[i].text) : post(texts[i].text);
                if (texts[i].fails && reply && starts_with(reply->body, R"({"status":"error")")) {
                    ++failed;
                } else {
                    unexpected.check(texts[i].text, reply, !query);
                }
                const std::string insert =
                    "INSERT INTO t (who) VALUES ('c" + std::to_string(c) + "-" + std::to_string(i) + "')";
                unexpected.check(insert, post(insert), true);
            }
        });
    }
    all_at_once(jobs);

    EXPECT_EQ(unexpected.replies(), std::vector<std::string>{});
    EXPECT_EQ(failed.load(), 6);
    EXPECT_EQ(value_of("SELECT CAST(count(*) AS TEXT) AS v FROM t WHERE who LIKE 'open-%'"), "0");
    EXPECT_EQ(value_of("SELECT CAST(count(*) AS TEXT) AS v FROM t"), std::to_string(6 * texts.size()));
}

// A client that leaves while its statement runs: the statement still runs to its
// end, and its locks go when it does. Everyone else is served meanwhile.
TEST_P(SqliteLocks, ClientLeavingMidStatementLeavesNoLockBehind) {
    start({{"DB_POOL_SIZE", "4"}});
    command("CREATE TABLE big (n INTEGER, pad TEXT)");
    constexpr int rows = 200000;
    const std::string long_insert =
        "INSERT INTO big SELECT x, printf('%0100d', x) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
        "SELECT x + 1 FROM c WHERE x < " + std::to_string(rows) + ") SELECT x FROM c)";
    // 200,000 rows of 100 bytes read back: the reply is still being written when
    // its client goes.
    const std::string long_select = "SELECT n, pad FROM big";

    std::vector<std::function<void()>> jobs;
    jobs.push_back([&] {
        Connection client(server->port());
        const std::string body = "sql=" + url_encode(long_insert);
        ASSERT_TRUE(client.send("POST /query HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + std::string(test_key) +
                                "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body));
        // Closed at once: the statement has at most begun.
    });
    for (int c = 0; c < 6; ++c) {
        jobs.push_back([&, c] {
            for (int r = 0; r < 10; ++r) {
                const std::string insert =
                    "INSERT INTO t (who) VALUES ('c" + std::to_string(c) + "-" + std::to_string(r) + "')";
                unexpected.check(insert, post(insert), true);
                const std::string select = "SELECT count(*) FROM t";
                unexpected.check(select, server->query(select), false);
                if (c == 0 && r % 3 == 0) {
                    // Leaves after the first bytes of the reply.
                    Connection reader(server->port());
                    reader.send(query_request(long_select));
                    reader.read_until("\r\n\r\n", 30s);
                }
            }
        });
    }
    all_at_once(jobs);

    // The long insert ends by itself: wait for it, then nothing may be left held.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::string stored;
    while ((stored = value_of("SELECT CAST(count(*) AS TEXT) AS v FROM big")) != std::to_string(rows) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(stored, std::to_string(rows));
    command("INSERT INTO t (who) VALUES ('after')");
    EXPECT_EQ(value_of("SELECT CAST(count(*) AS TEXT) AS v FROM t"), std::to_string(6 * 10 + 1));
    EXPECT_EQ(unexpected.replies(), std::vector<std::string>{});
    EXPECT_TRUE(server->process().running());
}

// Texts whose statements after a long SELECT wait for a reader whose client is
// slow: in a rollback-journal mode the write waits for the reader's lock. On one
// processor the server has few threads, and waits that took all of those that make
// the pieces of long replies left none for the reader, whose reply then stopped,
// and with it the whole server.
TEST_P(SqliteLocks, StatementsAfterLongRowsWaitingForAReaderHoldUpNoOne) {
    start({{"DB_POOL_SIZE", "4"}}, {.processors = 1});
    command("CREATE TABLE big (n INTEGER, pad TEXT)");
    constexpr int rows = 20000;
    // Row 19,000 goes out a few pieces before the last one, which waits for the INSERT.
    command("INSERT INTO big SELECT x, CASE WHEN x = 19000 THEN 'near the end' ELSE printf('%0100d', x) END "
            "FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
            "SELECT x + 1 FROM c WHERE x < " + std::to_string(rows) + ") SELECT x FROM c)");
    // Row data holds no line break, so this ends a chunked reply.
    const std::string last_chunk = "\r\n0\r\n\r\n";

    // About 12 MB that its client does not read yet: the reply waits with its
    // statement open, and its lock held.
    Connection reader(server->port(), 4096);
    ASSERT_TRUE(reader.send(query_request("SELECT a.n, a.pad FROM big a, big b LIMIT 100000")));
    ASSERT_TRUE(reader.read_until("\r\n\r\n", 30s));

    // Each of these reads its rows nearly to the end, then its INSERT waits for the reader.
    std::vector<std::unique_ptr<Connection>> writers;
    for (int w = 0; w < 2; ++w) {
        writers.push_back(std::make_unique<Connection>(server->port()));
        const std::string text =
            "SELECT n, pad FROM big ORDER BY n; INSERT INTO t (who) VALUES ('w" + std::to_string(w) + "')";
        ASSERT_TRUE(writers.back()->send(query_request(text)));
    }
    for (auto& writer : writers) ASSERT_TRUE(writer->read_until("near the end", 30s));

    // The reader now reads its whole reply (to its last chunk), and the writes go on.
    ASSERT_TRUE(reader.read_until(last_chunk, 60s)) << "the reader's reply stopped";
    for (auto& writer : writers) {
        ASSERT_TRUE(writer->read_until(last_chunk, 60s)) << "the statements after the rows never ended";
    }
    EXPECT_EQ(value_of("SELECT CAST(count(*) AS TEXT) AS v FROM t"), "2");
}

// Requests beside a long reply whose client does not read: one whose connection
// closes after it (an ATTACH changes the session), a setting of the connection,
// and a read after them all go on, and the reply then goes out whole. Had any of
// them waited for the reader, they would have gone on only once the write limit
// had cut its reply. (A write would wait for it in a rollback-journal mode, as
// SQLite's commits do.)
TEST_P(SqliteLocks, ConnectionsClosingBesideASlowReaderHoldUpNoOne) {
    start({{"DB_POOL_SIZE", "4"}});
    command("CREATE TABLE big (n INTEGER, pad TEXT)");
    command("INSERT INTO big SELECT x, printf('%0100d', x) "
            "FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2000) SELECT x FROM c)");
    const std::string last_chunk = "\r\n0\r\n\r\n";

    Connection reader(server->port(), 4096);
    ASSERT_TRUE(reader.send(query_request("SELECT a.n, a.pad FROM big a, big b LIMIT 100000")));
    ASSERT_TRUE(reader.read_until("\r\n\r\n", 30s));

    command("ATTACH DATABASE ':memory:' AS scratch");
    command("PRAGMA cache_size = 100");
    EXPECT_EQ(value_of("SELECT CAST(count(*) AS TEXT) AS v FROM big"), "2000");

    ASSERT_TRUE(reader.read_until(last_chunk, 60s)) << "the reader's reply was cut";
    EXPECT_TRUE(server->process().running());
}

INSTANTIATE_TEST_SUITE_P(JournalModes, SqliteLocks, ::testing::ValuesIn(modes), name_of);

}  // namespace
}  // namespace velq::test
