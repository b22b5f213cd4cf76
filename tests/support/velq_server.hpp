#pragma once
// A running velq on a fresh SQLite file in its own temporary directory.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "support/http_client.hpp"
#include "support/velq_process.hpp"

namespace velq::test {

inline constexpr const char* test_key = "test-key-0123456789";

// The default database name is relative, and the child changes into its start directory first.
inline Environment sqlite_environment(int port, const std::string& database = "velq.db") {
    return {
        {"SERVER_HOST", "127.0.0.1"}, {"SERVER_PORT", std::to_string(port)}, {"API_KEYS", test_key},
        {"DB_DRIVER", "sqlite"},       {"DB_DATABASE", database},
    };
}

// The bytes of an authorized GET /query for `statement`, for a client that sends
// them itself.
inline std::string query_request(const std::string& statement) {
    return "GET /query?sql=" + url_encode(statement) + " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + test_key +
           "\r\n\r\n";
}

class VelqServer {
public:
    // Starts velq with `environment` (SERVER_HOST/SERVER_PORT are filled in).
    explicit VelqServer(Environment environment = {}, const StartOptions& options = {}) {
        port_ = free_port();
        Environment full = sqlite_environment(port_);
        for (auto& [name, value] : environment) full[name] = value;
        // Set after the caller's entries, so that a SERVER_PORT among them cannot differ from the
        // port polled below.
        full["SERVER_PORT"] = std::to_string(port_);
        process_.start(full, dir_.path(), options);
        started_ = process_.wait_listening(port_);
    }

    bool started() const { return started_; }
    int port() const { return port_; }
    VelqProcess& process() { return process_; }
    const TempDir& dir() const { return dir_; }

    std::optional<HttpResponse> get(const std::string& target,
                                    const std::vector<std::pair<std::string, std::string>>& headers = {}) {
        return request(port_, "GET", target, headers);
    }
    std::optional<HttpResponse> authorized(const std::string& method, const std::string& target,
                                           std::vector<std::pair<std::string, std::string>> headers = {},
                                           const std::string& body = "",
                                           std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        headers.emplace_back("Authorization", std::string("Bearer ") + test_key);
        return request(port_, method, target, headers, body, limit);
    }
    // GET /query with the statement in the query string and the key as bearer token,
    // its reply awaited for at most `limit`.
    std::optional<HttpResponse> query(const std::string& statement,
                                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        return authorized("GET", "/query?sql=" + url_encode(statement), {}, "", limit);
    }

private:
    // Declared before process_ and so destroyed after it: the child is killed before its directory
    // is removed.
    TempDir dir_;
    VelqProcess process_;
    int port_ = 0;
    bool started_ = false;
};

}  // namespace velq::test
