#pragma once
// ACCESS_LOG=yes: one log line per request.

#include "platform/http/reply_record.hpp"

namespace velq::helpers {

// "access: GET /query 200 57 B 1.234 ms id=abc": method, path (percent-encoded
// where it is not plain text), status, reply bytes, duration and the request ID
// ("-" without one). Never the query string or a body, which can hold keys and
// statements. The line goes through the logger's queue, so the caller never waits.
void LogAccess(const http::ReplyRecord& record);

}  // namespace velq::helpers
