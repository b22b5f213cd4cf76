#pragma once
// The API key check in front of every route of the sub-router.

#include <string>
#include <string_view>
#include <vector>

#include "platform/http/handler.hpp"

namespace velq::middleware {

http::Handler AuthenticationMiddleware(http::Handler next);

// The key a request presents: the bearer token of its first Authorization header,
// else its api_key parameter; empty when it presents none.
std::string apiKey(const http::Request& request);

// Whether the request's bearer token is not a configured key: it is refused whatever
// its body holds, so the body need not be kept.
bool presentsUnknownBearerToken(const http::Request& request);

// What follows the only "Bearer" in the header value, trimmed of Unicode white space.
std::string bearerToken(std::string_view header);

// Whether some entry equals the needle. Every entry is compared in full, in constant
// time for a given length, so timing tells nothing about the keys.
bool containsStringNeedle(const std::vector<std::string>& list, std::string_view needle);

}  // namespace velq::middleware
