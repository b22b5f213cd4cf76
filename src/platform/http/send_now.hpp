#pragma once
// A send that never waits: as much of a gathered write as the socket takes at
// once. Used by a thread that holds a connection between two of its writes, so
// that a piece of a reply can go out without a hand-off to the connection's thread.

#include <boost/asio/buffer.hpp>

#include <cstddef>
#include <vector>

namespace velq::http {

// Sends from `buffers` what `socket` takes now and drops what went from their
// front; returns how many bytes went. A full socket, and an error, send nothing:
// the connection's own next write finds out which it was.
std::size_t send_now(int socket, std::vector<boost::asio::const_buffer>& buffers);

}  // namespace velq::http
