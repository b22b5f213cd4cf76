#pragma once
// One finished exchange as the server saw it, for an access log or metrics.

#include <chrono>
#include <cstddef>
#include <string_view>

#include "platform/http/response_writer.hpp"

namespace velq::http {

struct ReplyRecord {
    std::string_view method;
    std::string_view path;        // the routing path, never the query string
    int status = 0;               // 0 when the connection ended before a reply was made
    std::size_t bytes = 0;        // head and body bytes written
    std::chrono::steady_clock::duration duration{};  // from the first byte of the request
    std::string_view request_id;  // the valid X-Request-Id sent, or empty
    ReplyTags tags;
};

}  // namespace velq::http
