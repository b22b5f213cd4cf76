/*
 * Lets a request through to the next handler only when it presents a key from one of two
 * configured lists, and records in request.read_only which kind of key it was. Later handlers
 * choose their database by that flag, so it has to be set before next runs.
 */
#include "app/middleware/authentication.hpp"

#include "api/response.hpp"
#include "config/settings.hpp"
#include "platform/json/value.hpp"
#include "platform/log/logger.hpp"
#include "utils/req.hpp"

namespace velq::middleware {

// A bearer token wins outright: when there is one, api_key is not looked at, so a valid parameter
// does not rescue a wrong token. presentsUnknownBearerToken relies on this order.
std::string apiKey(const http::Request& request) {
    std::string token = bearerToken(request.header("Authorization").value_or(std::string_view{}));
    if (!token.empty()) return token;
    return utils::Req(request, "api_key", "");
}

bool presentsUnknownBearerToken(const http::Request& request) {
    std::string token = bearerToken(request.header("Authorization").value_or(std::string_view{}));
    return !token.empty() && !containsStringNeedle(config::ApiKeys, token) &&
           !containsStringNeedle(config::ApiKeysReadOnly, token);
}

bool containsStringNeedle(const std::vector<std::string>& list, std::string_view needle) {
    // No early exit, neither inside a key nor across the list.
    unsigned char found = 0;
    for (const std::string& entry : list) {
        // Bits are only ever added to this value, so one mismatch is kept to the end. The loop
        // runs over the needle's length; for the entry "abc" and the needle "ab" it finds nothing,
        // and the initial 1 for unequal sizes decides.
        unsigned char difference = entry.size() == needle.size() ? 0 : 1;
        for (std::size_t i = 0; i < needle.size(); ++i) {
            unsigned char mine = i < entry.size() ? static_cast<unsigned char>(entry[i]) : 0;
            difference |= static_cast<unsigned char>(mine ^ static_cast<unsigned char>(needle[i]));
        }
        found |= static_cast<unsigned char>(difference == 0);
    }
    return found != 0;
}

namespace {

// A refused request never reaches its route; the metrics still tell the routes apart.
void refuse(http::ResponseWriter& writer, const http::Request& request, std::string_view message) {
    static const json::Value empty = json::Map{};
    api::Respond(writer, request, "error", message, empty);
    writer.tags.route = request.path == "/" ? "home" : request.path == "/query" ? "query" : "other";
    writer.tags.outcome = "refused";
}

}  // namespace

http::Handler AuthenticationMiddleware(http::Handler next) {
    return [next = std::move(next)](http::ResponseWriter& writer, http::Request& request) {
        if (config::Debug) log::print("Authenticating user...");
        std::string key = apiKey(request);
        if (key.empty()) return refuse(writer, request, "API Key is required parameter");
        // Both lists are always looked through, so the time taken says nothing of which holds the key.
        const bool reads_and_writes = containsStringNeedle(config::ApiKeys, key);
        const bool only_reads = containsStringNeedle(config::ApiKeysReadOnly, key);
        if (!reads_and_writes && !only_reads) return refuse(writer, request, "API Key mismatch");
        // A key that stands in both lists is treated as read-only.
        request.read_only = only_reads;
        next(writer, request);
    };
}

}  // namespace velq::middleware
