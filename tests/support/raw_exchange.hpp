#pragma once
// One request sent as raw bytes on a fresh connection, and every byte of the reply
// up to the server's close, with the Date value masked (it is the one part of a
// reply that changes from run to run).

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "support/http_client.hpp"

namespace velq::test {

inline std::optional<std::string> raw_exchange(int port, const std::string& request_text,
                                               std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    int fd = connect_loopback(port);
    if (fd < 0) return std::nullopt;
    std::string reply;
    bool closed = false;
    if (send_all(fd, request_text)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        char chunk[4096];
        while (true) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd waiting{fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) break;
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                closed = n == 0;
                break;
            }
            reply.append(chunk, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    if (!closed) return std::nullopt;
    const std::string date = "\r\nDate: ";
    if (std::size_t at = reply.find(date); at != std::string::npos) {
        std::size_t end = reply.find("\r\n", at + date.size());
        if (end != std::string::npos) reply.replace(at + date.size(), end - at - date.size(), "<date>");
    }
    return reply;
}

}  // namespace velq::test
