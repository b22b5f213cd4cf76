#include "platform/http/session.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <array>
#include <ctime>
#include <exception>
#include <limits>
#include <optional>
#include <string>

#include "platform/form/request_form.hpp"
#include "platform/http/kept_body.hpp"
#include "platform/http/response_head.hpp"
#include "platform/http/target.hpp"
#include "platform/log/logger.hpp"

namespace velq::http {
namespace {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace net = boost::asio;
using Clock = std::chrono::steady_clock;

constexpr std::string_view bad_request_reply =
    "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n400 Bad Request";
constexpr std::string_view header_too_large_reply =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: text/plain; charset=utf-8\r\n"
    "Connection: close\r\n\r\n431 Request Header Fields Too Large";
constexpr std::string_view continue_reply = "HTTP/1.1 100 Continue\r\n\r\n";
constexpr std::size_t body_read_size = 64 * 1024;
constexpr std::size_t idle_buffer_limit = 8 * 1024;  // a kept-alive connection gives back a larger read buffer
constexpr std::string_view semicolon_warning =
    "http: URL query contains semicolon, which is no longer a supported separator; "
    "parts of the query may be stripped when parsed";
log::RateLimitedLine semicolon_warning_line{std::string(semicolon_warning)};

// The Date header changes once a second; each thread formats it at most that often.
std::string_view http_date() {
    thread_local std::time_t formatted_at = -1;
    thread_local char text[40];
    thread_local std::size_t length = 0;
    std::time_t now = std::time(nullptr);
    if (now != formatted_at) {
        std::tm utc{};
        gmtime_r(&now, &utc);
        length = std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
        formatted_at = now;
    }
    return {text, length};
}

bool is_quiet_close(const beast::error_code& ec) {
    return ec == bhttp::error::end_of_stream || ec == net::error::eof || ec == beast::error::timeout ||
           ec == net::error::connection_reset || ec == net::error::operation_aborted ||
           ec == bhttp::error::partial_message || ec == net::error::broken_pipe;
}

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(net::ip::tcp::socket socket, const Router& router, net::thread_pool& workers,
            const ServerOptions& options)
        : stream_(std::move(socket)), router_(router), workers_(workers), options_(options) {
        beast::error_code ec;
        auto endpoint = stream_.socket().remote_endpoint(ec);
        if (!ec) remote_ = endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
    }

    void run() {
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read_request(true); });
    }

private:
    void read_request(bool fresh) {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(options_.header_limit));
        // We keep what we need of a body ourselves (KeptBody); boost::none misbehaves in Boost 1.74.
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        if (fresh || buffer_.size() > 0) return read_headers();
        // Kept alive: wait for the first byte of the next request under the idle limit.
        stream_.expires_after(options_.idle_timeout);
        // A small first read: an idle connection should hold as little as possible.
        if (buffer_.capacity() > idle_buffer_limit) buffer_.shrink_to_fit();
        stream_.async_read_some(buffer_.prepare(512), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            if (ec) return self->close();
            self->buffer_.commit(n);
            self->read_headers();
        });
    }

    void read_headers() {
        request_start_ = Clock::now();
        stream_.expires_at(request_start_ + options_.header_timeout);
        bhttp::async_read_header(stream_, buffer_, *parser_,
                                 [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_headers(ec); });
    }

    void on_headers(beast::error_code ec) {
        if (ec) return fail(ec);
        // Beast reads such a body as absent and the bytes as the next request: a
        // body framed by anything but a final "chunked" has no length we can trust.
        if (parser_->get().count(bhttp::field::transfer_encoding) && !parser_->chunked())
            return reply_and_close(bad_request_reply);
        headers_done_ = Clock::now();
        auto& message = parser_->get();
        message.body().keep = form::body_bytes_to_keep(
            std::string_view(message.method_string().data(), message.method_string().size()),
            std::string_view(message[bhttp::field::content_type].data(), message[bhttp::field::content_type].size()));
        if (beast::iequals(message[bhttp::field::expect], "100-continue") && !parser_->is_done()) {
            stream_.expires_at(request_start_ + options_.read_timeout);
            net::async_write(stream_, net::buffer(continue_reply.data(), continue_reply.size()),
                             [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                 if (ec) return self->close();
                                 self->read_body();
                             });
            return;
        }
        read_body();
    }

    void read_body() {
        stream_.expires_at(request_start_ + options_.read_timeout);
        // Beast reads no more than the buffer's spare room (at least 512 bytes) at a
        // time; without room a large body costs a system call per few hundred bytes.
        if (!parser_->is_done()) buffer_.reserve(body_read_size);
        bhttp::async_read(stream_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_request(ec); });
    }

    void on_request(beast::error_code ec) {
        if (ec) return fail(ec);
        auto message = parser_->release();
        auto target = parse_target(std::string_view(message.method_string().data(), message.method_string().size()),
                                   std::string_view(message.target().data(), message.target().size()));
        if (!target) return reply_and_close(bad_request_reply);

        Request request;
        request.method.assign(message.method_string().data(), message.method_string().size());
        request.target.assign(message.target().data(), message.target().size());
        request.path = std::move(target->path);
        request.query = std::move(target->query);
        for (const auto& field : message)
            request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        request.body_complete = message.body().complete();
        request.body = std::move(message.body().data);
        request.remote_address = remote_;

        keep_alive_ = message.keep_alive();
        version_ = message.version();
        head_ = message.method() == bhttp::verb::head;

        // The server's own answer, before any routing.
        static const Handler options_star = [](ResponseWriter& writer, Request&) { writer.write_header(200); };
        Route route = request.method == "OPTIONS" && request.target == "*" ? Route{&options_star, Execution::inline_}
                                                                           : router_.resolve(request);
        if (route.execution == Execution::inline_) {
            ResponseWriter writer;
            if (run_handler(*route.handler, request, writer))
                send(writer);
            else
                close();
            return;
        }
        net::post(workers_, [self = shared_from_this(), handler = route.handler, request = std::move(request)]() mutable {
            ResponseWriter writer;
            bool ok = self->run_handler(*handler, request, writer);
            net::post(self->stream_.get_executor(), [self, writer = std::move(writer), ok]() mutable {
                if (!ok) return self->close();
                self->send(writer);
            });
        });
    }

    // Runs on a worker thread or on the connection's strand. False when the handler
    // failed: its reply is dropped and the connection closed.
    bool run_handler(const Handler& handler, Request& request, ResponseWriter& writer) {
        bool ok = true;
        try {
            handler(writer, request);
        } catch (const std::exception& error) {
            ok = false;
            log::print("http: panic serving " + remote_ + ": " + error.what());
        } catch (...) {
            ok = false;
            log::print("http: panic serving " + remote_ + ": unknown exception");
        }
        if (request.query_had_semicolon()) semicolon_warning_line.print();
        return ok;
    }

    // The head is formatted into a buffer the connection keeps; head and body go
    // out in one gathered write.
    void send(ResponseWriter& writer) {
        reply_body_ = writer.take_body();
        const bool no_body = status_has_no_body(writer.status());
        format_response_head(reply_head_, writer, no_body ? 0 : reply_body_.size(), framing());
        if (head_ || no_body) reply_body_.clear();  // HEAD keeps the length it would have had
        std::array<net::const_buffer, 2> buffers{net::buffer(reply_head_), net::buffer(reply_body_)};
        stream_.expires_at(headers_done_ + options_.write_timeout);
        net::async_write(stream_, buffers, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            // A large reply is not kept by a connection that waits for its next request.
            if (self->reply_body_.capacity() > idle_buffer_limit) self->reply_body_ = std::string();
            if (ec || !self->keep_alive_) return self->close();
            self->read_request(false);
        });
    }

    ReplyFraming framing() const { return ReplyFraming{version_, keep_alive_, http_date()}; }

    void fail(beast::error_code ec) {
        if (ec == bhttp::error::header_limit) return reply_and_close(header_too_large_reply);
        if (is_quiet_close(ec)) return close();
        reply_and_close(bad_request_reply);
    }

    void reply_and_close(std::string_view reply) {
        stream_.expires_after(options_.write_timeout);
        net::async_write(stream_, net::buffer(reply.data(), reply.size()),
                         [self = shared_from_this()](beast::error_code, std::size_t) { self->close(); });
    }

    void close() {
        beast::error_code ec;
        stream_.socket().shutdown(net::ip::tcp::socket::shutdown_send, ec);
        stream_.close();
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<bhttp::request_parser<KeptBody>> parser_;
    const Router& router_;
    net::thread_pool& workers_;
    const ServerOptions& options_;
    std::string remote_;
    std::string reply_head_;
    std::string reply_body_;
    Clock::time_point request_start_;
    Clock::time_point headers_done_;
    bool keep_alive_ = false;
    bool head_ = false;
    unsigned version_ = 11;
};

}  // namespace

void start_session(net::ip::tcp::socket socket, const Router& router, net::thread_pool& workers,
                   const ServerOptions& options) {
    std::make_shared<Session>(std::move(socket), router, workers, options)->run();
}

}  // namespace velq::http
