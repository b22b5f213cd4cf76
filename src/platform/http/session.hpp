#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <memory>

#include "platform/http/router.hpp"
#include "platform/http/server.hpp"

namespace velq::http {

// Serves one connection until it closes. Keeps itself alive through its handlers.
void start_session(boost::asio::ip::tcp::socket socket, const Router& router,
                   boost::asio::thread_pool& workers, const ServerOptions& options);

}  // namespace velq::http
