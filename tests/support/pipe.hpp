#pragma once
// A pipe for standard error that nobody reads (until the test says so): made
// small and filled, its writer blocks at once.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace velq::test {

class Pipe {
public:
    Pipe() {
        int fds[2] = {-1, -1};
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read_fd_ = fds[0];
            write_fd_ = fds[1];
        }
    }
    ~Pipe() {
        close_write();
        if (read_fd_ >= 0) ::close(read_fd_);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    bool ok() const { return read_fd_ >= 0; }
    int read_fd() const { return read_fd_; }
    int write_fd() const { return write_fd_; }
    void close_write() {
        if (write_fd_ >= 0) ::close(write_fd_);
        write_fd_ = -1;
    }

    // Shrinks the pipe to one page, so that a few lines fill it.
    void make_small() { ::fcntl(write_fd_, F_SETPIPE_SZ, 4096); }

    // Fills the pipe to the brim with `byte`; returns how many bytes it took. A
    // blocking write to it then waits until someone reads.
    std::size_t fill(char byte = '#') {
        int flags = ::fcntl(write_fd_, F_GETFL);
        ::fcntl(write_fd_, F_SETFL, flags | O_NONBLOCK);
        std::string chunk(4096, byte);
        std::size_t total = 0;
        std::size_t size = chunk.size();
        while (size > 0) {
            ssize_t n = ::write(write_fd_, chunk.data(), size);
            if (n > 0) {
                total += static_cast<std::size_t>(n);
            } else {
                size /= 2;  // the last bit of room may be less than a chunk
            }
        }
        ::fcntl(write_fd_, F_SETFL, flags);
        return total;
    }

    // Reads what has arrived, waiting up to `limit` for the first bytes; appends to
    // `text`. False when nothing came (or the writing side closed).
    bool read_some(std::string& text, std::chrono::milliseconds limit) {
        pollfd ready{read_fd_, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(limit.count())) <= 0) return false;
        char chunk[65536];
        ssize_t n = ::read(read_fd_, chunk, sizeof chunk);
        if (n <= 0) return false;
        text.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    // Everything until every writing end is closed.
    std::string read_to_end() {
        std::string text;
        char chunk[65536];
        ssize_t n;
        while ((n = ::read(read_fd_, chunk, sizeof chunk)) != 0) {
            if (n > 0) text.append(chunk, static_cast<std::size_t>(n));
            else if (errno != EINTR) break;
        }
        return text;
    }

    // Reads into `text` until `done(text)` holds or `limit` passes; whether it held.
    bool read_until(std::string& text, const std::function<bool(const std::string&)>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done(text)) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            read_some(text, std::min(left, std::chrono::milliseconds(100)));
        }
        return true;
    }

private:
    int read_fd_ = -1;
    int write_fd_ = -1;
};

// The lines of `text` (each without its newline); a last piece without one is left out.
inline std::vector<std::string> whole_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

}  // namespace velq::test
