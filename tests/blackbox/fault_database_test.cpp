// The test PostgreSQL and MariaDB servers stopped and started again while requests
// flow, and each of them down when the service starts. The service never dies, errors
// happen only while the server is down, every write it reported is kept exactly
// once, and it recovers fully without a restart of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/databases.hpp"
#include "support/velq_server.hpp"

namespace velq::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string error_start = R"({"status":"error","message":")";

// One request of the flow and what came of it.
struct Outcome {
    Clock::time_point sent, answered;
    bool replied = false;  // an HTTP reply came at all
    bool succeeded = false;
    bool insert = false;
    int id = 0;
    std::string body;
};

struct RestartCase {
    const char* name;
    std::function<std::optional<ServerDatabase>()> database;
    const char* prefix;
    std::vector<std::string> restart_variables;  // needed to restart the server
    std::function<bool()> restart;
    std::string one;  // the row {"a": 1} as this database gives it
};
void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.name; }

class FaultDatabaseRestart : public ::testing::TestWithParam<RestartCase> {};

TEST_P(FaultDatabaseRestart, WhileRequestsFlowErrorsOnlyWhileDownAndNoWriteIsLost) {
    const RestartCase& c = GetParam();
    auto database = c.database();
    VELQ_REQUIRE_SERVER(database, c.prefix);
    for (const auto& name : c.restart_variables)
        if (env_value(name).empty()) GTEST_SKIP() << name << " is not set";
    // Tests in other processes wait while the shared server restarts.
    ServerLock exclusive(ServerLock::Mode::exclusive);
    VelqServer server(database->environment());
    ASSERT_TRUE(server.started()) << server.process().log();

    const std::string table = table_name("fault_restart");
    auto created = server.query("CREATE TABLE " + table + " (id INTEGER NOT NULL)");
    ASSERT_TRUE(created);
    ASSERT_EQ(created->body, command_ok);

    // Two clients, each alternating a query and an insert of a fresh id.
    std::atomic<bool> stop{false};
    std::atomic<int> next_id{1};
    std::atomic<int> succeeded{0};
    auto flow = [&] {
        std::vector<Outcome> outcomes;
        for (bool insert = false; !stop; insert = !insert) {
            Outcome outcome;
            outcome.insert = insert;
            outcome.id = insert ? next_id++ : 0;
            outcome.sent = Clock::now();
            auto reply = server.query(insert ? "INSERT INTO " + table + " (id) VALUES (" + std::to_string(outcome.id) + ")"
                                             : std::string("SELECT 1 AS a"));
            outcome.answered = Clock::now();
            outcome.replied = reply.has_value();
            if (reply) {
                outcome.body = reply->body;
                outcome.succeeded = reply->body == (insert ? command_ok : success_rows("[" + c.one + "]"));
                if (outcome.succeeded) ++succeeded;
            }
            outcomes.push_back(std::move(outcome));
            std::this_thread::sleep_for(5ms);  // a steady flow, not a flood of sockets
        }
        return outcomes;
    };
    std::vector<std::future<std::vector<Outcome>>> clients;
    for (int i = 0; i < 2; ++i) clients.push_back(std::async(std::launch::async, flow));

    // Some traffic on a warm pool first, then the restart, then traffic after it.
    bool warmed = eventually([&] { return succeeded >= 20; }, 30s);
    const auto down = Clock::now();
    const bool restarted = warmed && c.restart();
    const auto up = Clock::now();
    const int before_back = succeeded;
    eventually([&] { return succeeded >= before_back + 40; }, 30s);
    stop = true;
    std::vector<Outcome> outcomes;
    for (auto& client : clients)
        for (auto& outcome : client.get()) outcomes.push_back(std::move(outcome));
    ASSERT_TRUE(warmed) << "the flow never got going";
    ASSERT_TRUE(restarted) << "the database server did not restart";

    int during = 0, errors_during = 0, after = 0;
    std::string first_error;
    for (const auto& outcome : outcomes) {
        ASSERT_TRUE(outcome.replied) << "a request got no reply";
        const bool error = outcome.body.rfind(error_start, 0) == 0;
        EXPECT_TRUE(outcome.succeeded || error) << "neither success nor an error envelope: " << outcome.body;
        if (outcome.answered < down) {
            EXPECT_TRUE(outcome.succeeded) << "failed before the restart: " << outcome.body;
        } else if (outcome.sent > up) {
            ++after;
            EXPECT_TRUE(outcome.succeeded) << "failed after the server was back: " << outcome.body;
        } else {
            ++during;
            if (error && errors_during++ == 0) first_error = outcome.body;
        }
    }
    EXPECT_GT(after, 0);

    // Every insert reported as done is there, exactly once; nothing appears that was never sent.
    auto stored = server.query("SELECT id FROM " + table);
    ASSERT_TRUE(stored);
    std::map<std::string, int> copies;
    for (std::size_t at = stored->body.find(R"("id":)"); at != std::string::npos;
         at = stored->body.find(R"("id":)", at + 1)) {
        std::size_t start = at + 5, end = stored->body.find('}', start);
        std::string id = stored->body.substr(start, end - start);
        id.erase(std::remove(id.begin(), id.end(), '"'), id.end());
        ++copies[id];
    }
    int reported = 0;
    std::set<std::string> sent;
    for (const auto& outcome : outcomes) {
        if (!outcome.insert) continue;
        sent.insert(std::to_string(outcome.id));
        const auto found = copies.find(std::to_string(outcome.id));
        if (outcome.succeeded) {
            ++reported;
            EXPECT_TRUE(found != copies.end()) << "insert " << outcome.id << " was reported done but is lost";
        }
        if (found != copies.end()) {
            EXPECT_EQ(found->second, 1) << "insert " << outcome.id << " is stored twice";
        }
    }
    for (const auto& [id, count] : copies) EXPECT_TRUE(sent.count(id)) << "stored id " << id << " was never sent";

    std::cout << "[ figures  ] " << c.name << " restart: " << outcomes.size() << " requests, " << during
              << " while the server restarted (" << errors_during << " errors), " << after
              << " after it, all succeeded; " << reported << " reported inserts, all kept once\n"
              << "[ figures  ] first error while down: " << first_error << "\n";
    RecordProperty("requests", static_cast<int>(outcomes.size()));
    RecordProperty("requests_during_restart", during);
    RecordProperty("errors_during_restart", errors_during);
    RecordProperty("reported_inserts_kept", reported);

    auto dropped = server.query("DROP TABLE " + table);
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->body, command_ok);
    EXPECT_TRUE(server.process().running());
}

INSTANTIATE_TEST_SUITE_P(
    Servers, FaultDatabaseRestart,
    ::testing::Values(RestartCase{"Postgresql", postgresql_server, postgresql_prefix, {"VELQ_TEST_PG_CTL"},
                                  restart_postgresql, R"({"a":1})"},
                      RestartCase{"Mariadb",
                                  mariadb_server,
                                  mariadb_prefix,
                                  {"VELQ_TEST_MYSQL_COMMAND", "VELQ_TEST_MYSQL_PID_FILE"},
                                  restart_mariadb,
                                  R"({"a":"1"})"}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs a pg_ctl action on the test server; true when it succeeded.
bool pg_ctl(const std::string& action) {
    return std::system((env_value("VELQ_TEST_PG_CTL") + " " + action + " >/dev/null 2>&1").c_str()) == 0;
}

struct DownCase {
    const char* name;
    std::function<std::optional<ServerDatabase>()> database;
    const char* prefix;
    std::vector<std::string> variables;  // needed to stop and start the server
    std::function<bool()> stop, start;
    std::string refused;  // how the error of a statement begins while the server is down
    std::string two;      // the row {"a": 2} as this database gives it
};
void PrintTo(const DownCase& c, std::ostream* os) { *os << c.name; }

class FaultDatabaseDown : public ::testing::TestWithParam<DownCase> {};

TEST_P(FaultDatabaseDown, DownAtStartUpIsUsedOnceItComesUp) {
    const DownCase& c = GetParam();
    auto database = c.database();
    VELQ_REQUIRE_SERVER(database, c.prefix);
    for (const auto& name : c.variables)
        if (env_value(name).empty()) GTEST_SKIP() << name << " is not set";
    ServerLock exclusive(ServerLock::Mode::exclusive);
    // The shared server is up again when this test ends, however it ends.
    struct StartAgain {
        int port;
        const std::function<bool()>& start;
        ~StartAgain() {
            if (!can_connect(port)) start();
        }
    } start_again{std::stoi(database->port), c.start};

    ASSERT_TRUE(c.stop());
    VelqServer server(database->environment());
    ASSERT_TRUE(server.started()) << "start-up must not need the database: " << server.process().log();
    for (int i = 0; i < 3; ++i) {
        auto reply = server.query("SELECT 1 AS a");
        ASSERT_TRUE(reply);
        EXPECT_TRUE(starts_with(reply->body, error_start + c.refused)) << reply->body;
    }

    ASSERT_TRUE(c.start());
    // New connections are made as requests come, eight of them at once.
    auto all_at_once = concurrently(server, "SELECT 2 AS a", 8);
    for (auto& reply : all_at_once) {
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->body, success_rows("[" + c.two + "]"));
    }
    for (int i = 0; i < 3; ++i) {
        auto reply = server.query("SELECT 2 AS a");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->body, success_rows("[" + c.two + "]"));
    }
    EXPECT_TRUE(server.process().running());
}

INSTANTIATE_TEST_SUITE_P(
    Servers, FaultDatabaseDown,
    ::testing::Values(DownCase{"Postgresql", postgresql_server, postgresql_prefix, {"VELQ_TEST_PG_CTL"},
                               [] { return pg_ctl("stop -m fast"); }, [] { return pg_ctl("start"); }, "pq: ",
                               R"({"a":2})"},
                      DownCase{"Mariadb", mariadb_server, mariadb_prefix,
                               {"VELQ_TEST_MYSQL_COMMAND", "VELQ_TEST_MYSQL_PID_FILE"}, stop_mariadb, start_mariadb,
                               "Error 2002: ", R"({"a":"2"})"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velq::test
