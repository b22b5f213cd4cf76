/*
 * Answers preflight requests itself and adds the CORS headers to the replies of other requests
 * from a listed origin. Both paths use the same origin check.
 */
#include "app/middleware/cors.hpp"

#include <algorithm>

#include "config/settings.hpp"

namespace velq::middleware {
namespace {

// The origin is named back rather than "*", which also works with credentials;
// Vary tells caches the reply depends on it.
void allow(http::ResponseWriter& writer, std::string_view origin) {
    writer.set_header("Access-Control-Allow-Origin", origin);
    writer.set_header("Vary", "Origin");
}

}  // namespace

bool isAllowedOrigin(const std::vector<std::string>& allowed, std::string_view origin) {
    // Entries are compared as exact text, so scheme, case and port must match. An empty origin is
    // refused even when the list holds "*".
    return !origin.empty() && std::any_of(allowed.begin(), allowed.end(), [&](const std::string& entry) {
        return entry == "*" || entry == origin;
    });
}

http::Handler CorsMiddleware(http::Handler next) {
    return [next = std::move(next)](http::ResponseWriter& writer, http::Request& request) {
        const std::string_view origin = request.header("Origin").value_or(std::string_view{});
        const bool allowed = isAllowedOrigin(config::CorsOrigins, origin);
        // An OPTIONS request that lacks either header is no preflight and goes on to the next
        // handler.
        if (request.method == "OPTIONS" && !origin.empty() && request.header("Access-Control-Request-Method")) {
            if (allowed) {
                allow(writer, origin);
                writer.set_header("Access-Control-Allow-Methods", "GET, POST");
                writer.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type");
                writer.set_header("Access-Control-Max-Age", "600");
            }
            writer.set_status(204);
            return;
        }
        // Set before next runs, so the headers are in place when the handler writes its reply.
        if (allowed) allow(writer, origin);
        next(writer, request);
    };
}

}  // namespace velq::middleware
