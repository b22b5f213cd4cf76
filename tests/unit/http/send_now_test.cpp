/*
 * Checks that send_now hands a socket what it takes at once, returns the number of bytes sent and
 * leaves the unsent rest in the caller's buffer list. Each test builds a list of views over local
 * strings, sends it into a local socket pair and compares the bytes on both sides. A 1 MiB buffer
 * that nobody reads meanwhile stands for a peer that is too slow.
 */
#include "platform/http/send_now.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace velq::http {
namespace {

namespace net = boost::asio;

// A connected pair of stream sockets with small buffers, closed at the end.
class SocketPair {
public:
    SocketPair() {
        ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_);
        const int small = 4096;
        ::setsockopt(fds_[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        ::setsockopt(fds_[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    ~SocketPair() {
        for (int fd : fds_)
            if (fd >= 0) ::close(fd);
    }
    int sender() const { return fds_[0]; }
    void close_receiver() {
        ::close(fds_[1]);
        // Keeps the destructor from closing this number again, when it may already belong to
        // another descriptor.
        fds_[1] = -1;
    }
    // Everything the receiver can read now.
    std::string received() {
        std::string bytes;
        char chunk[65536];
        // The sender's end stays open, so without MSG_DONTWAIT the last recv would block instead
        // of ending the loop.
        ssize_t n;
        while ((n = ::recv(fds_[1], chunk, sizeof chunk, MSG_DONTWAIT)) > 0) bytes.append(chunk, static_cast<std::size_t>(n));
        return bytes;
    }

private:
    int fds_[2] = {-1, -1};
};

std::string joined(const std::vector<net::const_buffer>& buffers) {
    std::string bytes;
    for (const auto& buffer : buffers) bytes.append(static_cast<const char*>(buffer.data()), buffer.size());
    return bytes;
}

TEST(SendNow, WhatTheSocketTakesGoesAndTheRestIsLeftInOrder) {
    // 400 is hexadecimal for the 1024 bytes of the body; with "small" the list holds 5 + 5 + 1024
    // + 2 = 1036 bytes.
    const std::string head = "400\r\n", body(0x400, 'x'), end = "\r\n";
    struct Case {
        const char* name;
        std::string first;  // a large first buffer fills the socket part-way through the others
        bool fills;
    } cases[] = {{"all fits", "small", false}, {"the socket fills", std::string(1 << 20, 'a'), true}};
    for (const Case& c : cases) {
        SocketPair pair;
        std::vector<net::const_buffer> buffers{net::buffer(c.first), net::buffer(head), net::buffer(body),
                                               net::buffer(end)};
        // Taken before the call, since send_now changes the list.
        const std::string all = joined(buffers);
        const std::size_t sent = send_now(pair.sender(), buffers);
        const std::string arrived = pair.received();
        EXPECT_EQ(arrived.size(), sent) << c.name;
        // Holds wherever the socket stopped, even inside a buffer: a lost, repeated or reordered
        // byte breaks the equality.
        EXPECT_EQ(arrived + joined(buffers), all) << c.name;
        EXPECT_EQ(sent < all.size(), c.fills) << c.name;
        EXPECT_EQ(buffers.empty(), !c.fills) << c.name;
    }
}

TEST(SendNow, AFullOrClosedSocketSendsNothingAndKeepsEverything) {
    SocketPair pair;
    const std::string filler(1 << 20, 'f');
    std::vector<net::const_buffer> fill{net::buffer(filler)};
    send_now(pair.sender(), fill);  // as much as it takes: now it is full
    const std::string piece = "more";
    std::vector<net::const_buffer> buffers{net::buffer(piece)};
    EXPECT_EQ(send_now(pair.sender(), buffers), 0u);
    EXPECT_EQ(joined(buffers), piece);

    pair.close_receiver();
    EXPECT_EQ(send_now(pair.sender(), buffers), 0u);  // no SIGPIPE either
    EXPECT_EQ(joined(buffers), piece);
}

}  // namespace
}  // namespace velq::http
