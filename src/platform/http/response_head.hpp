#pragma once
// The status line and header block of a reply, written straight into a buffer
// that a connection reuses from one reply to the next.

#include <string>
#include <string_view>

#include "platform/http/response_writer.hpp"

namespace velq::http {

// How a reply's body is delimited.
enum class BodyLength {
    counted,      // Content-Length
    chunked,      // Transfer-Encoding: chunked (HTTP/1.1 only)
    until_close,  // by the end of the connection (HTTP/1.0)
};

struct ReplyFraming {
    unsigned version = 11;    // 10 or 11, as the request came
    bool keep_alive = true;   // whether the connection stays open afterwards
    std::string_view date;    // the Date header's value
    BodyLength length = BodyLength::counted;
};

// True for statuses that never carry a body (1xx, 204, 304).
bool status_has_no_body(int status);

// Replaces `out` with the head for `writer`'s status and headers and a body of
// `body_size` bytes: a default Content-Type when a body has none, Date,
// Connection when it differs from the version's default, and Content-Length (or
// Transfer-Encoding for a chunked body). For a body of unknown length
// `body_size` only says whether there is one.
void format_response_head(std::string& out, const ResponseWriter& writer, std::size_t body_size,
                          const ReplyFraming& framing);

}  // namespace velq::http
