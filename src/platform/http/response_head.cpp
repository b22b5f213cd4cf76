/*
 * Builds the text of a reply's head in one string, the writer's own headers first and then those
 * that depend on body size, HTTP version, keep-alive and status.
 */
#include "platform/http/response_head.hpp"

#include <ostream>  // status.hpp uses std::ostream without including it (clang refuses)

#include <boost/beast/http/status.hpp>
#include <charconv>

namespace velq::http {
namespace {

void append_header(std::string& out, std::string_view name, std::string_view value) {
    out.append(name).append(": ").append(value).append("\r\n");
}

void append_number(std::string& out, std::size_t value) {
    // A 64-bit value has at most 20 digits, so 24 characters hold it and the error code of
    // to_chars needs no check.
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

}  // namespace

bool status_has_no_body(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

void format_response_head(std::string& out, const ResponseWriter& writer, std::size_t body_size,
                          const ReplyFraming& framing) {
    const int status = writer.status();
    auto reason = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));

    out.clear();
    out.append(framing.version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ");
    append_number(out, static_cast<std::size_t>(status));
    out.push_back(' ');
    out.append(reason.data(), reason.size()).append("\r\n");

    for (const auto& [name, value] : writer.headers()) append_header(out, name, value);
    // The lookup ignores case, so a handler's own "content-type" also suppresses the default.
    if (body_size > 0 && !writer.header("Content-Type")) append_header(out, "Content-Type", "text/plain; charset=utf-8");
    append_header(out, "Date", framing.date);
    if (framing.version == 10 && framing.keep_alive) append_header(out, "Connection", "keep-alive");
    if (framing.version != 10 && !framing.keep_alive) append_header(out, "Connection", "close");
    // A 204 or an until_close reply gets neither header. A counted empty body with status 200
    // still gets "Content-Length: 0", which tells the client on a kept-open connection that
    // nothing follows the head.
    if (!status_has_no_body(status) && framing.length == BodyLength::chunked) {
        append_header(out, "Transfer-Encoding", "chunked");
    } else if (!status_has_no_body(status) && framing.length == BodyLength::counted) {
        out.append("Content-Length: ");
        append_number(out, body_size);
        out.append("\r\n");
    }
    out.append("\r\n");
}

}  // namespace velq::http
