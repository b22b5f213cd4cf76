#include "api/response.hpp"

#include "platform/json/writer.hpp"

namespace velq::api {
namespace {

bool callback_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '.' || c == '[' || c == ']';
}

}  // namespace

void Encode(std::string& out, const Response& response) {
    out.append("{\"status\":");
    json::write_string(out, response.Status);
    out.append(",\"message\":");
    json::write_string(out, response.Message);
    out.append(",\"data\":");
    json::write(out, response.Data);
    out.push_back('}');
}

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
    body.reserve(callback.size() + 64 + status.size() + message.size() + json::estimated_size(data));
    if (callback.empty()) {
        Encode(body, Response{status, message, data});
        writer.set_header("Content-Type", "application/json");
    } else {
        body.append(callback).push_back('(');
        Encode(body, Response{status, message, data});
        body.append(");");
        writer.set_header("Content-Type", "application/javascript");
    }
    writer.write_owned(std::move(body));
}

}  // namespace velq::api
