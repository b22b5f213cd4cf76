#pragma once
// A deliberately simple HTTP/1.1 client over a raw socket, so tests can send
// anything at all, malformed requests included, and read exactly what comes back.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

namespace velq::test {

struct HttpResponse {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::optional<std::string> header(const std::string& name) const {
        // Header names are case-insensitive in HTTP, hence strcasecmp. When a name repeats, the
        // first one received wins; the others can still be read from `headers`.
        for (const auto& [key, value] : headers)
            if (::strcasecmp(key.c_str(), name.c_str()) == 0) return value;
        return std::nullopt;
    }
};

// A socket connected to 127.0.0.1:port, or -1. A receive buffer size, when given,
// is set before connecting so the window is small from the start.
inline int connect_loopback(int port, int receive_buffer = 0) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receive_buffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends all of `bytes`; false when the peer stopped taking them.
inline bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // send() may take only part of the bytes, so the loop drops what went out and offers the
        // rest. MSG_NOSIGNAL turns a write to a closed peer into an error return; without it
        // SIGPIPE would by default end the test process.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

class Connection {
public:
    // A receive buffer size, when given, keeps what the server can send ahead small.
    explicit Connection(int port, int receive_buffer = 0) : fd_(connect_loopback(port, receive_buffer)) {}
    ~Connection() {
        if (fd_ >= 0) ::close(fd_);
    }
    // The destructor closes the descriptor, so a copy would close it a second time, possibly after
    // the number was reused.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool connected() const { return fd_ >= 0; }

    bool send(std::string_view bytes) { return send_all(fd_, bytes); }

    // Waits until the server has read every byte sent so far: none is left
    // unacknowledged here, and none waits in the server's receive queue. Sending
    // returns once the bytes are in the kernel's buffers, which on loopback can
    // hold megabytes the server has not read yet.
    bool wait_until_read_by_server(int server_port, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) return false;
        const int client_port = ntohs(local.sin_port);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int unsent = 0;
            if (::ioctl(fd_, SIOCOUTQ, &unsent) != 0) return false;
            if (unsent == 0 && server_receive_queue(server_port, client_port) == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Reads one response; empty when the connection closed or timed out first.
    std::optional<HttpResponse> read_response(bool head = false, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        std::size_t header_end;
        while ((header_end = buffer_.find("\r\n\r\n")) == std::string::npos)
            if (!fill(deadline)) return std::nullopt;
        HttpResponse response;
        std::string head_text = buffer_.substr(0, header_end);
        // The 4 is the length of the blank-line marker. Whatever follows it is already body and
        // must stay in the buffer for the steps below.
        buffer_.erase(0, header_end + 4);
        std::size_t line_end = head_text.find("\r\n");
        std::string status_line = head_text.substr(0, line_end);
        // The code sits at offset 9 and is 3 characters long, as in "HTTP/1.1 200 OK", so a
        // shorter line than 9 + 3 = 12 cannot hold one.
        if (status_line.size() < 12) return std::nullopt;
        response.status = std::stoi(status_line.substr(9, 3));
        // With a status line alone there is no line end; starting at the end of the text then
        // skips the header loop.
        std::size_t at = line_end == std::string::npos ? head_text.size() : line_end + 2;
        while (at < head_text.size()) {
            std::size_t end = head_text.find("\r\n", at);
            if (end == std::string::npos) end = head_text.size();
            std::string line = head_text.substr(at, end - at);
            std::size_t colon = line.find(':');
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            response.headers.emplace_back(line.substr(0, colon), value);
            at = end + 2;
        }
        // 100 is an interim reply with the real one behind it, so reading starts over on the same
        // buffer, with the full limit again.
        if (response.status == 100) return read_response(head, limit);
        std::size_t length = 0;
        bool until_close = true;
        if (auto value = response.header("Content-Length")) {
            length = std::stoul(*value);
            until_close = false;
        }
        // These replies carry no body even if they announce a length: a HEAD reply with
        // "Content-Length: 500" would otherwise wait for 500 bytes that never come. This is why
        // the caller has to say that the request was HEAD.
        if (head || response.status == 304 || response.status == 204) {
            length = 0;
            until_close = false;
        } else if (response.header("Transfer-Encoding") == "chunked") {
            if (!read_chunks(response.body, deadline)) return std::nullopt;
            return response;
        }
        // With neither a length nor chunks, the end of the connection marks the end of the body,
        // so a false from fill() is the normal way out here and not a failure.
        if (until_close) {
            while (fill(deadline)) {
            }
            response.body = std::move(buffer_);
            buffer_.clear();
            return response;
        }
        while (buffer_.size() < length)
            if (!fill(deadline)) return std::nullopt;
        response.body = buffer_.substr(0, length);
        buffer_.erase(0, length);
        return response;
    }

    // Everything up to and including `marker`; empty when it does not come in time.
    std::optional<std::string> read_until(std::string_view marker, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        std::size_t at;
        while ((at = buffer_.find(marker)) == std::string::npos)
            if (!fill(deadline)) return std::nullopt;
        std::string text = buffer_.substr(0, at + marker.size());
        buffer_.erase(0, at + marker.size());
        return text;
    }

    // True when the server closed the connection within the limit.
    bool closed_by_peer(std::chrono::milliseconds limit) {
        // Data that still arrives does not count as a close: it is kept in the buffer and the wait
        // goes on until the same deadline. When fill() fails, timed_out_ tells a silent connection
        // from an ended one.
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            auto before = buffer_.size();
            if (!fill(deadline)) return !timed_out_;
            if (buffer_.size() == before) return true;
        }
    }

private:
    // Bytes waiting in the receive queue of the server's end of the loopback
    // connection from `client_port`, as /proc/net/tcp shows them; -1 when not found.
    static long server_receive_queue(int server_port, int client_port) {
        std::ifstream table("/proc/net/tcp");
        std::string line;
        std::getline(table, line);  // the column names
        while (std::getline(table, line)) {
            unsigned local_port = 0, remote_port = 0, state = 0;
            unsigned long sending = 0, receiving = 0;
            if (std::sscanf(line.c_str(), " %*d: %*8x:%x %*8x:%x %x %lx:%lx", &local_port, &remote_port, &state,
                            &sending, &receiving) != 5)
                continue;
            if (static_cast<int>(local_port) == server_port && static_cast<int>(remote_port) == client_port)
                return static_cast<long>(receiving);
        }
        return -1;
    }

    // A chunked body up to its last chunk; false when the connection ends first.
    bool read_chunks(std::string& body, std::chrono::steady_clock::time_point deadline) {
        while (true) {
            std::size_t line_end;
            while ((line_end = buffer_.find("\r\n")) == std::string::npos)
                if (!fill(deadline)) return false;
            // The size is hexadecimal and stoul stops at the first other character, so "1a;x"
            // gives 26 and an extension is ignored. The chunk is then complete once 28 bytes are
            // buffered, its data and the closing line end.
            const std::size_t size = std::stoul(buffer_.substr(0, line_end), nullptr, 16);
            buffer_.erase(0, line_end + 2);
            while (buffer_.size() < size + 2)
                if (!fill(deadline)) return false;
            if (buffer_.compare(size, 2, "\r\n") != 0) return false;
            body.append(buffer_, 0, size);
            buffer_.erase(0, size + 2);
            // The final chunk, "0\r\n\r\n", passes the same steps: it appends nothing, and its
            // closing line end is consumed before the return, leaving the buffer at the next
            // reply.
            if (size == 0) return true;
        }
    }

    // Waits for input until the deadline and does at most one recv(), so callers loop until they
    // have enough. A false return means time ran out or the connection ended; timed_out_ is reset
    // on each call and describes the latest one only.
    bool fill(std::chrono::steady_clock::time_point deadline) {
        timed_out_ = false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out_ = true;
            return false;
        }
        pollfd waiting{fd_, POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) {
            timed_out_ = true;
            return false;
        }
        char chunk[65536];
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    int fd_ = -1;
    // Received but not yet consumed bytes; they outlive a single read call, which lets several
    // replies follow each other on one connection.
    std::string buffer_;
    bool timed_out_ = false;
};

// Percent-encodes a parameter value for a query string or a URL-encoded body.
inline std::string url_encode(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned matters: a negative char would be invalid for isalnum() and would give a wrong
    // index into `digits`. A space, 0x20, becomes "%20", and the byte 0xC3 becomes "%C3".
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

// One request on a fresh connection.
inline std::optional<HttpResponse> request(int port, const std::string& method, const std::string& target,
                                           const std::vector<std::pair<std::string, std::string>>& headers = {},
                                           const std::string& body = "",
                                           std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    Connection connection(port);
    if (!connection.connected()) return std::nullopt;
    std::string text = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    // The caller's headers are added after Host and Connection and do not replace them; passing
    // either name again sends it twice.
    for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
    // The body methods state a length even when the body is empty, as "Content-Length: 0", while a
    // GET without a body sends none.
    if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH")
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    text += "\r\n" + body;
    if (!connection.send(text)) return std::nullopt;
    return connection.read_response(method == "HEAD", limit);
}

}  // namespace velq::test
