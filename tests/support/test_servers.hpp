#pragma once
// The throw-away PostgreSQL and MariaDB servers of scripts/testdb.sh as every test
// sees them: their settings from VELQ_TEST_* variables, stepping aside when they
// are not set, the lock that keeps them up meanwhile, and waiting on them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace velq::test {

inline std::string env_value(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? value : "";
}

inline constexpr const char* postgresql_prefix = "VELQ_TEST_PG";
inline constexpr const char* mariadb_prefix = "VELQ_TEST_MYSQL";

// One server from PREFIX_HOST, _PORT, _DATABASE, _USER and _PASSWORD.
struct ServerSettings {
    std::string host, port, database, user, password;

    static std::optional<ServerSettings> from_env(const std::string& prefix) {
        if (env_value(prefix + "_PORT").empty()) return std::nullopt;
        return ServerSettings{env_value(prefix + "_HOST"), env_value(prefix + "_PORT"),
                              env_value(prefix + "_DATABASE"), env_value(prefix + "_USER"),
                              env_value(prefix + "_PASSWORD")};
    }
};

inline std::string missing_server_message(const std::string& prefix) {
    return prefix + "_PORT is not set; start the servers with scripts/testdb.sh start DIR and source DIR/env";
}

// In CI a missing server is a failure; on a workstation the tests step aside.
#define VELQ_REQUIRE_SERVER(settings, prefix)                                                   \
    do {                                                                                        \
        if (!(settings)) {                                                                      \
            if (::velq::test::env_value("CI") == "true")                                        \
                GTEST_FAIL() << ::velq::test::missing_server_message(prefix);                   \
            GTEST_SKIP() << ::velq::test::missing_server_message(prefix);                       \
        }                                                                                       \
    } while (0)

// The lock that keeps both servers up while tests use them (VELQ_TEST_SERVER_LOCK):
// held shared by every user, exclusively by a test that restarts a server. Parallel
// test processes hold it through flock, so a restart never lands inside another
// test. One lock per process at a time: a second one on the same file would deadlock.
class ServerLock {
public:
    enum class Mode { shared, exclusive };
    explicit ServerLock(Mode mode = Mode::shared) {
        const std::string path = env_value("VELQ_TEST_SERVER_LOCK");
        if (!path.empty()) fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ >= 0) ::flock(fd_, mode == Mode::shared ? LOCK_SH : LOCK_EX);
    }
    ~ServerLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    ServerLock(const ServerLock&) = delete;
    ServerLock& operator=(const ServerLock&) = delete;

    // From shared to exclusive, waiting for the other holders to let go. Not in
    // one step (flock lets go of the shared lock first): what the caller saw of
    // the servers before may have changed when it returns.
    void make_exclusive() {
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }

private:
    int fd_ = -1;
};

// Waits, at most `limit`, for a condition that another thread or process brings about.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace velq::test
