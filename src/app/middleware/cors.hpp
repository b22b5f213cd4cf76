#pragma once
// CORS for browser clients of the origins in CORS_ORIGINS.

#include <string>
#include <string_view>
#include <vector>

#include "platform/http/handler.hpp"

namespace velq::middleware {

// In front of every route: a preflight (OPTIONS with Origin and
// Access-Control-Request-Method) is answered here with 204, before the key check,
// since a browser never sends a key with one; a listed origin learns what it may
// send. Every other request of a listed origin gets its reply with
// Access-Control-Allow-Origin and Vary: Origin. Other origins get no CORS headers.
http::Handler CorsMiddleware(http::Handler next);

// Whether `origin` is one of `allowed`, or `allowed` holds "*".
bool isAllowedOrigin(const std::vector<std::string>& allowed, std::string_view origin);

}  // namespace velq::middleware
