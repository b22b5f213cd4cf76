#pragma once
// The reply envelope {"status","message","data"}, as JSON or as a JSONP script.

#include <string>
#include <string_view>

#include "platform/http/request.hpp"
#include "platform/http/response_writer.hpp"
#include "platform/json/value.hpp"

namespace velq::api {

struct Response {
    std::string_view Status;
    std::string_view Message;
    const json::Value& Data;  // always a map
};

// Appends the compact JSON text of the envelope.
void Encode(std::string& out, const Response& response);

// The envelope around data its caller writes: OpenEnvelope appends everything
// before the data (with a JSONP callback, when not empty, the script's start),
// CloseEnvelope everything after it.
void OpenEnvelope(std::string& out, std::string_view callback, std::string_view status, std::string_view message);
void CloseEnvelope(std::string& out, std::string_view callback);
// The content type of a reply with or without a JSONP callback.
void SetContentType(http::ResponseWriter& writer, std::string_view callback);

// Writes the envelope with one write: JSONP when the query string names an acceptable
// callback. Sets the content type; the status is whatever the caller set (200 if none).
void Respond(http::ResponseWriter& writer, const http::Request& request, std::string_view status,
             std::string_view message, const json::Value& data);

// The callback of a request, empty when absent or not made only of [A-Za-z0-9_$.\[\]].
std::string JsonpCallback(const http::Request& request);

}  // namespace velq::api
