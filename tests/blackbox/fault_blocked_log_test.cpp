// Standard error that nobody reads: the server goes on answering while its log
// waits; the semicolon warning comes at most once a second with the count of the
// requests it stands for, and once the pipe is read, one line says how many lines
// had to be dropped.

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "support/http_client.hpp"
#include "support/pipe.hpp"
#include "support/velq_server.hpp"

namespace velq::test {
namespace {

const std::string semicolon_warning =
    "http: URL query contains semicolon, which is no longer a supported separator; "
    "parts of the query may be stripped when parsed";

// Requests on kept-alive connections, one after another on each; how many got 200.
int flood(int port, const std::string& request_text, int connections, int per_connection) {
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < connections; ++c)
        threads.emplace_back([&] {
            Connection connection(port);
            for (int i = 0; i < per_connection; ++i) {
                if (!connection.send(request_text)) return;
                auto response = connection.read_response();
                if (!response) return;
                if (response->status == 200) ++answered;
            }
        });
    for (auto& thread : threads) thread.join();
    return answered;
}

// How many requests a log line stands for when it is the semicolon warning; 0 otherwise.
long warnings_in(const std::string& line) {
    if (line.size() < 20) return 0;
    const std::string message = line.substr(20);
    if (message == semicolon_warning) return 1;
    static const std::regex counted(R"( \(and (\d+) more since the last\))");
    std::smatch match;
    const std::string rest = message.substr(std::min(message.size(), semicolon_warning.size()));
    if (!message.starts_with(semicolon_warning) || !std::regex_match(rest, match, counted)) return 0;
    return std::stol(match[1]) + 1;
}

// The time stamp that starts every line ("2024/01/31 13:45:07 "). Only the stamp
// goes through std::regex, whose matcher recurses per character of long lines.
bool stamped(const std::string& line) {
    static const std::regex stamp(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
    return line.size() >= 20 && std::regex_match(line.substr(0, 20), stamp);
}

long dropped_in(const std::string& line) {
    if (line.size() > 200) return 0;
    static const std::regex shape(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} log: (\d+) lines? dropped while standard error was not keeping up)");
    std::smatch match;
    return std::regex_match(line, match, shape) ? std::stol(match[1]) : 0;
}

TEST(BlockedLog, ServerAnswersThroughoutAndTheLogSaysWhatItDropped) {
    Pipe pipe;
    ASSERT_TRUE(pipe.ok());
    pipe.make_small();  // a few lines fill it
    VelqServer server({{"DEBUG", "yes"}}, {.stderr_fd = pipe.write_fd()});
    pipe.close_write();  // the server holds the only writing end
    ASSERT_TRUE(server.started());
    const int port = server.port();

    std::atomic<bool> loading{true};
    std::atomic<int> health_answered{0}, health_failed{0};
    std::thread checker([&] {
        while (loading) {
            auto response = request(port, "GET", "/health");
            ++(response && response->status == 200 ? health_answered : health_failed);
        }
    });
    // Thousands of warnings...
    constexpr int connections = 4, per_connection = 1000;
    EXPECT_EQ(flood(port, "GET /health?a;b HTTP/1.1\r\nHost: x\r\n\r\n", connections, per_connection),
              connections * per_connection);
    // ...then far more log than the pipe and the queue hold: each statement of
    // 16 KB is logged with its result.
    const std::string statement = "SELECT '" + std::string(16000, 'x') + "' AS v";
    for (int i = 0; i < 200; ++i) {
        auto response = server.query(statement);
        ASSERT_TRUE(response) << i;
        ASSERT_EQ(response->status, 200) << i;
    }
    loading = false;
    checker.join();
    EXPECT_EQ(health_failed, 0);
    EXPECT_GT(health_answered, 0);
    // Still nobody reads standard error: /health answers regardless.
    for (int i = 0; i < 20; ++i) {
        auto response = request(port, "GET", "/health");
        ASSERT_TRUE(response);
        EXPECT_EQ(response->body, R"({"alive": true})");
    }

    // Read now: every warning is accounted for, and the dropped lines are counted.
    std::string text;
    auto settled = [&](const std::string& t) {
        long warnings = 0, dropped = 0;
        for (const std::string& line : whole_lines(t)) {
            warnings += warnings_in(line);
            dropped += dropped_in(line);
        }
        return warnings >= connections * per_connection && dropped > 0;
    };
    ASSERT_TRUE(pipe.read_until(text, settled)) << text.substr(0, 2000);

    std::vector<std::string> lines = whole_lines(text);
    long warning_lines = 0, warnings = 0;
    std::optional<std::string> first_warning;
    for (const std::string& line : lines) {
        EXPECT_TRUE(stamped(line)) << line.substr(0, 200);  // whole lines only
        if (long count = warnings_in(line)) {
            if (!first_warning) first_warning = line.substr(20);
            ++warning_lines;
            warnings += count;
        }
    }
    EXPECT_EQ(warnings, connections * per_connection);
    EXPECT_LT(warning_lines, warnings);  // some lines stood for many requests
    EXPECT_EQ(first_warning, semicolon_warning);
}

}  // namespace
}  // namespace velq::test
