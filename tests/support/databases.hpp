#pragma once
// The test PostgreSQL and MariaDB servers of scripts/testdb.sh as the black-box
// tests use them: velq's settings for each, reply bodies, and ways to restart
// each server while a velq runs against it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/test_servers.hpp"
#include "support/velq_server.hpp"

namespace velq::test {

// One server as velq is pointed at it.
struct ServerDatabase : ServerSettings {
    std::string driver;  // DB_DRIVER for velq

    static std::optional<ServerDatabase> from_env(const std::string& driver, const std::string& prefix) {
        auto settings = ServerSettings::from_env(prefix);
        if (!settings) return std::nullopt;
        return ServerDatabase{*settings, driver};
    }

    // The settings that point velq at this server.
    Environment environment() const {
        return {{"DB_DRIVER", driver},       {"DB_HOST", host},     {"DB_PORT", port},
                {"DB_DATABASE", database},   {"DB_USERNAME", user}, {"DB_PASSWORD", password}};
    }
};

inline std::optional<ServerDatabase> postgresql_server() { return ServerDatabase::from_env("postgres", postgresql_prefix); }
inline std::optional<ServerDatabase> mariadb_server() { return ServerDatabase::from_env("mysql", mariadb_prefix); }

// A table name of the running test, unique across the processes that share a server.
inline std::string table_name(const std::string& stem = "") {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = stem.empty() && info ? std::string(info->name()) : stem;
    std::string out = "velq_";
    for (char c : name) out.push_back(std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_');
    return out.substr(0, 48) + "_" + std::to_string(::getpid());
}

// ---- reply bodies ----

inline std::string success_rows(const std::string& rows_json) {
    return R"({"status":"success","message":"Query successful","data":{"rows":)" + rows_json + "}}";
}
inline const std::string command_ok = R"({"status":"success","message":"Query successful","data":{}})";
// `message_json` is the message as it appears inside the JSON string, escapes included.
inline std::string error_body(const std::string& message_json) {
    return R"({"status":"error","message":")" + message_json + R"(","data":{}})";
}
inline bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The same statement sent `count` times at once, each on its own connection.
inline std::vector<std::optional<HttpResponse>> concurrently(VelqServer& server, const std::string& statement,
                                                             int count) {
    std::vector<std::future<std::optional<HttpResponse>>> pending;
    for (int i = 0; i < count; ++i)
        pending.push_back(std::async(std::launch::async, [&] { return server.query(statement); }));
    std::vector<std::optional<HttpResponse>> replies;
    for (auto& reply : pending) replies.push_back(reply.get());
    return replies;
}

// ---- restarts ----

// "pg_ctl ... restart -m fast" waits until the server accepts connections again.
inline bool restart_postgresql() {
    const std::string pg_ctl = env_value("VELQ_TEST_PG_CTL");
    return !pg_ctl.empty() && std::system((pg_ctl + " restart -m fast >/dev/null 2>&1").c_str()) == 0;
}

inline std::string read_first_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Stops the MariaDB server named by its pid file.
inline bool stop_mariadb() {
    const std::string pid_file = env_value("VELQ_TEST_MYSQL_PID_FILE");
    if (pid_file.empty()) return false;
    const std::string pid_text = read_first_line(pid_file);
    if (pid_text.empty() || pid_text.find_first_not_of("0123456789") != std::string::npos) return false;
    const pid_t pid = std::stoi(pid_text);
    // Only the server itself, never whatever reused a stale pid.
    if (read_first_line("/proc/" + pid_text + "/comm") != "mariadbd") return false;
    if (::kill(pid, SIGTERM) != 0) return false;
    return eventually([&] { return !std::filesystem::exists("/proc/" + pid_text); });
}

// Starts the MariaDB server with the command testdb.sh used, detached from this
// process so that it outlives it.
inline bool start_mariadb() {
    const std::string command = env_value("VELQ_TEST_MYSQL_COMMAND");
    const std::string port = env_value("VELQ_TEST_MYSQL_PORT");
    if (command.empty() || port.empty()) return false;
    // Double fork: the server becomes init's child, holds none of our descriptors
    // (a test runner's pipe would otherwise stay open), and leaves no zombie here.
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        ::setsid();
        if (::fork() != 0) ::_exit(0);
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        for (int fd = 3; fd < 4096; ++fd) ::close(fd);
        if (::chdir("/") != 0) ::_exit(127);
        const std::string script = "exec " + command;
        ::execl("/bin/bash", "bash", "-c", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return eventually([&] { return can_connect(std::stoi(port)); });
}

inline bool restart_mariadb() { return stop_mariadb() && start_mariadb(); }

}  // namespace velq::test
