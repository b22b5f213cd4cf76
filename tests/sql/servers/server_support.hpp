#pragma once
// Helpers for the tests against real PostgreSQL and MariaDB servers, which
// scripts/testdb.sh starts and describes in VELQ_TEST_* variables.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sql/driver.hpp"

namespace velq::sql {

inline void PrintTo(const Null&, std::ostream* os) { *os << "NULL"; }
inline void PrintTo(const Bytes& bytes, std::ostream* os) {
    *os << "Bytes(" << ::testing::PrintToString(bytes.data) << ")";
}
inline void PrintTo(const TimePoint& t, std::ostream* os) {
    *os << "TimePoint(" << t.year << "-" << t.month << "-" << t.day << " " << t.hour << ":" << t.minute << ":"
        << t.second << "." << t.nanosecond << " offset " << t.offset_seconds << ")";
}

}  // namespace velq::sql

namespace velq::sql::testing {

inline std::string env(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? value : "";
}

// Connection settings from PREFIX_HOST, _PORT, _DATABASE, _USER, _PASSWORD.
struct ServerSettings {
    std::string host, port, database, user, password;

    static std::optional<ServerSettings> from_env(const std::string& prefix) {
        if (env(prefix + "_PORT").empty()) return std::nullopt;
        return ServerSettings{env(prefix + "_HOST"), env(prefix + "_PORT"), env(prefix + "_DATABASE"),
                              env(prefix + "_USER"), env(prefix + "_PASSWORD")};
    }
};

inline std::string missing_server_message(const std::string& prefix) {
    return prefix + "_PORT is not set; start the servers with scripts/testdb.sh start DIR and source DIR/env";
}

// In CI a missing server is a failure; on a workstation the tests step aside.
#define VELQ_REQUIRE_SERVER(settings, prefix)                                              \
    do {                                                                                   \
        if (!(settings)) {                                                                 \
            if (::velq::sql::testing::env("CI") == "true") {                               \
                GTEST_FAIL() << ::velq::sql::testing::missing_server_message(prefix);      \
            }                                                                              \
            GTEST_SKIP() << ::velq::sql::testing::missing_server_message(prefix);          \
        }                                                                                  \
    } while (0)

// A lock shared by the test processes that use one server; a test that
// restarts the server takes it exclusively. No path, no lock.
class ServerLock {
public:
    explicit ServerLock(const std::string& path) {
        if (!path.empty()) fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ >= 0) ::flock(fd_, LOCK_SH);
    }
    ~ServerLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    ServerLock(const ServerLock&) = delete;
    ServerLock& operator=(const ServerLock&) = delete;

    void make_exclusive() {
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }

private:
    int fd_ = -1;
};

struct Table {
    std::vector<Column> columns;
    std::vector<std::vector<Value>> rows;
    MaybeError error;  // why reading stopped early
};

inline Table read_all(ResultSet& result) {
    Table table{result.columns(), {}, {}};
    while (result.next()) table.rows.push_back(result.row());
    table.error = result.error();
    return table;
}

// Runs a query expected to succeed; a failure is recorded and gives an empty table.
inline Table query_all(Connection& connection, std::string_view statement) {
    auto result = connection.query(statement);
    if (!result) {
        ADD_FAILURE() << "query failed: " << statement << ": " << result.error().message;
        return {};
    }
    return read_all(*result.value());
}

// The single value of a one-row, one-column query.
inline Value query_value(Connection& connection, std::string_view statement) {
    Table table = query_all(connection, statement);
    if (table.rows.size() != 1 || table.rows[0].size() != 1) {
        ADD_FAILURE() << "expected one value from: " << statement;
        return Null{};
    }
    return table.rows[0][0];
}

// Waits, at most `limit`, for a condition that another process brings about.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace velq::sql::testing
