/*
 * Passes the buffers to the kernel in one sendmsg call, then trims the vector by the byte count
 * returned, so it holds just what remains to be written.
 */
#include "platform/http/send_now.hpp"

#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>

namespace velq::http {

namespace {

// Drops the first `count` bytes of `buffers`.
void consume(std::vector<boost::asio::const_buffer>& buffers, std::size_t count) {
    auto first = buffers.begin();
    // With sizes 100, 5 and 200 and a count of 103, the first goes whole and the second keeps 2
    // bytes.
    while (first != buffers.end() && count >= first->size()) {
        count -= first->size();
        ++first;
    }
    buffers.erase(buffers.begin(), first);
    if (!buffers.empty()) buffers.front() += count;
}

}  // namespace

std::size_t send_now(int socket, std::vector<boost::asio::const_buffer>& buffers) {
    constexpr std::size_t most = 16;  // a reply's piece is four buffers at most
    iovec parts[most];
    const std::size_t count = std::min(buffers.size(), most);
    for (std::size_t i = 0; i < count; ++i) {
        parts[i].iov_base = const_cast<void*>(buffers[i].data());
        parts[i].iov_len = buffers[i].size();
    }
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = count;
    // Without MSG_NOSIGNAL, a peer that has closed could end the process by SIGPIPE.
    const ssize_t sent = ::sendmsg(socket, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent <= 0) return 0;
    consume(buffers, static_cast<std::size_t>(sent));
    return static_cast<std::size_t>(sent);
}

}  // namespace velq::http
