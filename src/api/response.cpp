/*
 * Builds the reply envelope around JSON data, as plain JSON or as a JSONP call. An empty callback
 * means plain JSON throughout, and the same callback has to reach the opening, the closing and the
 * content type for the reply to be consistent. Respond does this for a whole request.
 */
#include "api/response.hpp"

#include "platform/json/writer.hpp"

namespace velq::api {
namespace {

// Dots and brackets allow member paths such as app.handlers[0]; parentheses, quotes and blanks are
// refused.
bool callback_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '.' || c == '[' || c == ']';
}

}  // namespace

void Encode(std::string& out, const Response& response) {
    OpenEnvelope(out, {}, response.Status, response.Message);
    json::write(out, response.Data);
    CloseEnvelope(out, {});
}

void OpenEnvelope(std::string& out, std::string_view callback, std::string_view status, std::string_view message) {
    // With callback cb the reply reads cb({"status":...}); and CloseEnvelope supplies the last
    // three characters.
    if (!callback.empty()) out.append(callback).push_back('(');
    out.append("{\"status\":");
    json::write_string(out, status);
    out.append(",\"message\":");
    json::write_string(out, message);
    out.append(",\"data\":");
}

void CloseEnvelope(std::string& out, std::string_view callback) {
    out.push_back('}');
    if (!callback.empty()) out.append(");");
}

void SetContentType(http::ResponseWriter& writer, std::string_view callback) {
    writer.set_header("Content-Type", callback.empty() ? "application/json" : "application/javascript");
}

// One refused byte drops the whole callback, so the client gets plain JSON rather than an error.
std::string JsonpCallback(const http::Request& request) {
    auto callback = request.query_value("callback");
    if (!callback || callback->empty()) return {};
    for (unsigned char c : *callback)
        if (!callback_byte(c)) return {};
    return *callback;
}

void Respond(http::ResponseWriter& writer, const http::Request& request, std::string_view status,
             std::string_view message, const json::Value& data) {
    std::string callback = JsonpCallback(request);
    std::string body;
    // The 64 covers the envelope's fixed text, with some room for escapes; a longer body still
    // grows as needed.
    body.reserve(callback.size() + 64 + status.size() + message.size() + json::estimated_size(data));
    OpenEnvelope(body, callback, status, message);
    json::write(body, data);
    CloseEnvelope(body, callback);
    if (status == "error") writer.tags.outcome = "error";
    SetContentType(writer, callback);
    writer.write_owned(std::move(body));
}

}  // namespace velq::api
