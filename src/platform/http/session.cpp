#include "platform/http/session.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <array>
#include <ctime>
#include <exception>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/form/request_form.hpp"
#include "platform/http/chunk_framing.hpp"
#include "platform/http/request_id.hpp"
#include "platform/http/request_parser.hpp"
#include "platform/http/response_head.hpp"
#include "platform/http/send_now.hpp"
#include "platform/http/target.hpp"
#include "platform/log/logger.hpp"
#include "platform/text/ascii.hpp"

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
constexpr std::string_view not_implemented_reply =
    "HTTP/1.1 501 Not Implemented\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n"
    "501 Not Implemented";
constexpr std::string_view over_budget_reply =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n"
    "503 Service Unavailable";
constexpr std::string_view continue_reply = "HTTP/1.1 100 Continue\r\n\r\n";
constexpr std::size_t body_read_size = 64 * 1024;
constexpr std::size_t idle_buffer_limit = 8 * 1024;  // a kept-alive connection gives back a larger read buffer
// How long a streamed reply made on a network thread holds it at a time.
constexpr std::chrono::microseconds piece_slice{1000};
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

class Session : public Drainable, public std::enable_shared_from_this<Session> {
public:
    Session(ClientSocket socket, const ServerContext& context)
        : stream_(std::move(socket)), context_(context), buffer_(BudgetAllocator<char>(&context.budget)),
          database_socket_(stream_.get_executor()), database_deadline_(stream_.get_executor()) {
        beast::error_code ec;
        auto endpoint = stream_.socket().remote_endpoint(ec);
        if (!ec) remote_ = endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
        if (context_.open_connections) context_.open_connections->fetch_add(1, std::memory_order_relaxed);
    }

    ~Session() override {
        // Only when the server stops with a reply under way: the worker threads
        // may be gone, so the source ends here.
        source_.reset();
        // The descriptor belongs to the database client, which closes it.
        if (database_socket_.is_open()) database_socket_.release();
        if (registered_) context_.connections.remove(entry_);
        if (context_.open_connections) context_.open_connections->fetch_sub(1, std::memory_order_relaxed);
    }

    // False when the server has already finished draining.
    bool enlist() {
        std::optional<ConnectionRegistry::Entry> entry = context_.connections.add(weak_from_this());
        if (!entry) return false;
        entry_ = *entry;
        registered_ = true;
        // Accepted while the server drains: serve the one request its client has
        // sent or is sending, then end.
        draining_ = context_.connections.draining();
        return true;
    }

    // Waiting for a request: end now. Serving one: finish it, then end.
    void drain() override {
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] {
            self->draining_ = true;
            if (self->idle_) self->close();
        });
    }

    void run() {
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read_request(true); });
    }

private:
    const ServerOptions& options() const { return context_.options; }

    void read_request(bool fresh) {
        if (draining_ && !fresh) return close();
        request_.reset();
        parser_.emplace(&context_.budget, buffer_);
        parser_->header_limit(static_cast<std::uint32_t>(options().header_limit));
        // The parser keeps what we need of a body itself; this only stops Beast's own limit.
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        if (fresh || buffer_.size() > 0) return read_headers();
        // Kept alive: wait for the first byte of the next request under the idle limit.
        stream_.expires_after(options().idle_timeout);
        // A small first read: an idle connection should hold as little as possible.
        // The buffer is empty here, so shrinking frees it; taking 512 bytes again may
        // find the budget spent.
        try {
            if (buffer_.capacity() > idle_buffer_limit) buffer_.shrink_to_fit();
            idle_ = true;
            stream_.async_read_some(buffer_.prepare(512),
                                    [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                        self->idle_ = false;
                                        if (ec || self->draining_) return self->close();
                                        self->buffer_.commit(n);
                                        self->read_headers();
                                    });
        } catch (const std::length_error&) {
            reply_and_close(over_budget_reply);
        }
    }

    void read_headers() {
        request_start_ = Clock::now();
        stream_.expires_at(request_start_ + options().header_timeout);
        bhttp::async_read_header(stream_, buffer_, *parser_,
                                 [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_headers(ec); });
    }

    void on_headers(beast::error_code ec) {
        if (ec) return fail(ec);
        headers_done_ = Clock::now();
        Request& request = request_.emplace();
        parser_->take_head(request);
        auto target = parse_target(request.method, request.target);
        if (!target) return reply_and_close(bad_request_reply);
        request.path = std::move(target->path);
        request.set_query(std::move(target->query));
        if (!request.memory.grow(request.path.size() + request.query_memory())) return reply_and_close(over_budget_reply);

        // A body that cannot change the reply (its key is already refused) is read and dropped.
        const bool wanted = !options().keeps_body || options().keeps_body(request);
        parser_->keep_body(wanted ? form::body_bytes_to_keep(request.method,
                                                             request.header("Content-Type").value_or(std::string_view{}))
                                  : 0);
        const std::string_view expect = request.header("Expect").value_or(std::string_view{});
        if (text::iequals(expect, "100-continue") && !parser_->is_done()) {
            stream_.expires_at(request_start_ + options().read_timeout);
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
        stream_.expires_at(request_start_ + options().read_timeout);
        // Beast reads no more than the buffer's spare room (at least 512 bytes) at a
        // time; without room a large body costs a system call per few hundred bytes.
        try {
            if (!parser_->is_done()) buffer_.reserve(body_read_size);
        } catch (const std::length_error&) {
            return reply_and_close(over_budget_reply);
        }
        bhttp::async_read(stream_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_request(ec); });
    }

    void on_request(beast::error_code ec) {
        if (ec) return fail(ec);
        Request& request = *request_;
        parser_->take_body(request);
        keep_alive_ = parser_->keep_alive() && !parser_->must_close();
        version_ = static_cast<unsigned>(parser_->version());
        head_ = request.method == "HEAD";
        request.others_in_flight = in_flight_.enter(context_.requests_in_flight);
        start_record(request);

        // The server's own answer, before any routing.
        static const Handler options_star = [](ResponseWriter& writer, Request&) { writer.set_status(200); };
        const Handler& handler =
            request.method == "OPTIONS" && request.target == "*" ? options_star : context_.router.entry();
        ResponseWriter writer;
        const bool ok = guarded([&] { handler(writer, request); });
        if (request.query_had_semicolon()) semicolon_warning_line.print();
        if (!ok) return close();
        if (writer.deferred()) return run_on_worker(std::move(writer));
        if (writer.deferred_async()) return run_here(std::move(writer));
        send(writer);
    }

    // The rest of a reply that never blocks runs here, waiting through Resume;
    // the writer stays with the connection meanwhile.
    void run_here(ResponseWriter writer) {
        request_->drop_body(writer.deferred_bytes());
        ResponseWriter::AsyncRest rest = writer.take_deferred_async();
        pending_writer_.emplace(std::move(writer));
        if (!guarded([&] { rest(*pending_writer_, *request_, make_resume()); })) close();
    }

    Resume make_resume() {
        auto self = shared_from_this();
        Resume resume;
        resume.await_fd = [self](int fd, bool for_writing, std::function<void()> then) {
            self->await_database(fd, for_writing, std::move(then));
        };
        resume.come_back = [self](std::function<void()> then) {
            net::post(self->stream_.get_executor(), [self, then = std::move(then)] {
                if (!self->guarded(then)) self->close();
            });
        };
        resume.run_blocking = [self](std::function<void()> work) { net::post(self->context_.workers, std::move(work)); };
        resume.home = &stream_.get_executor().context();
        resume.finish = [self](bool ok) {
            std::optional<ResponseWriter> writer = std::move(self->pending_writer_);
            self->pending_writer_.reset();
            if (!ok || !writer) return self->close();
            self->send(*writer);
        };
        return resume;
    }

    // One wait on the database's socket, registered with this thread's event loop
    // only for its length: the connection goes back to the pool, and may be
    // driven from another thread, once the statement is done.
    void await_database(int fd, bool for_writing, std::function<void()> then) {
        beast::error_code ec;
        database_socket_.assign(fd, ec);
        if (ec) {
            // Not a socket the loop can watch: the next step will find out why.
            return net::post(stream_.get_executor(), [self = shared_from_this(), then = std::move(then)] {
                if (!self->guarded(then)) self->close();
            });
        }
        database_socket_.async_wait(
            for_writing ? net::posix::stream_descriptor::wait_write : net::posix::stream_descriptor::wait_read,
            [self = shared_from_this(), then = std::move(then)](beast::error_code) {
                self->database_socket_.release();
                if (!self->guarded(then)) self->close();
            });
    }

    // The blocking rest of a reply runs on a worker (one that only goes on with
    // what it holds, on a piece worker); the reply comes back to the connection's
    // thread to be sent.
    void run_on_worker(ResponseWriter writer) {
        request_->drop_body(writer.deferred_bytes());
        auto& threads = writer.deferred_continuation() ? context_.piece_workers : context_.workers;
        net::post(threads, [self = shared_from_this(), writer = std::move(writer)]() mutable {
            const bool ok = self->guarded([&] { writer.take_deferred()(writer, *self->request_); });
            net::post(self->stream_.get_executor(), [self, writer = std::move(writer), ok]() mutable {
                if (!ok) return self->close();
                self->send(writer);
            });
        });
    }

    // Runs part of a reply's making; false when it failed: the reply is then dropped
    // and the connection closed.
    template <class Work>
    bool guarded(Work&& work) {
        try {
            work();
            return true;
        } catch (const std::exception& error) {
            log::print("http: panic serving " + remote_ + ": " + error.what());
        } catch (...) {
            log::print("http: panic serving " + remote_ + ": unknown exception");
        }
        return false;
    }

    // The head is formatted into a buffer the connection keeps; head and body go
    // out in one gathered write.
    void send(ResponseWriter& writer) {
        request_.reset();  // nothing of the request is needed any more
        // The reply had to be written by the deadline; one that is ready only after
        // it is not written at all (a write would go out at once, before the timer
        // could stop it), and the connection ends without a reply.
        deadline_ = headers_done_ + options().write_timeout;
        if (Clock::now() >= deadline_) return close();
        if (draining_) keep_alive_ = false;  // the reply says so
        if (!request_id_.empty()) writer.set_header("X-Request-Id", request_id_);
        record_status_ = writer.status();
        record_tags_ = writer.tags;
        reply_body_ = writer.take_body();
        if (writer.continues()) return start_stream(writer);
        const bool no_body = status_has_no_body(writer.status());
        format_response_head(reply_head_, writer, no_body ? 0 : reply_body_.size(), framing(BodyLength::counted));
        if (head_ || no_body) reply_body_.clear();  // HEAD keeps the length it would have had
        std::array<net::const_buffer, 2> buffers{net::buffer(reply_head_), net::buffer(reply_body_)};
        stream_.expires_at(deadline_);
        net::async_write(stream_, buffers, [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            self->record_bytes_ += n;
            self->reply_sent(ec);
        });
    }

    void reply_sent(beast::error_code ec) {
        // A large reply is not kept by a connection that waits for its next request.
        if (reply_body_.capacity() > idle_buffer_limit) reply_body_ = std::string();
        finish_record();
        if (ec || !keep_alive_) return close();
        read_request(false);
    }

    // A reply whose body is still being made: the head and the body so far go out
    // now, each further piece once the one before has been sent, all within the
    // same write deadline.
    void start_stream(ResponseWriter& writer) {
        source_ = writer.take_rest();
        body_length_ = version_ == 10 ? BodyLength::until_close : BodyLength::chunked;
        if (body_length_ == BodyLength::until_close) keep_alive_ = false;
        format_response_head(reply_head_, writer, 1, framing(body_length_));
        // HEAD: the head says how the body would come, and none is made.
        if (head_ || status_has_no_body(writer.status())) {
            release_source();
            reply_body_.clear();
            body_length_ = BodyLength::counted;  // nothing follows the head
            return write_piece(true);
        }
        write_piece(false);
    }

    // Writes the head if not sent yet, then reply_body_ as the next piece of the body.
    void write_piece(bool last) {
        frame_piece(last);
        if (gather_.empty()) return last ? reply_sent({}) : make_next_piece();
        write_gathered(last);
    }

    // The head if not sent yet, then reply_body_ as the next piece, into gather_.
    void frame_piece(bool last) {
        gather_.clear();
        if (!reply_head_.empty()) gather_.push_back(net::buffer(reply_head_));
        if (body_length_ == BodyLength::chunked) {
            if (!reply_body_.empty()) {
                format_chunk_size(chunk_size_line_, reply_body_.size());
                gather_.push_back(net::buffer(chunk_size_line_));
                gather_.push_back(net::buffer(reply_body_));
                gather_.push_back(net::buffer(last ? chunk_end_and_last_chunk : chunk_end));
            } else if (last) {
                gather_.push_back(net::buffer(last_chunk));
            }
        } else if (!reply_body_.empty()) {
            gather_.push_back(net::buffer(reply_body_));
        }
    }

    void write_gathered(bool last) {
        stream_.expires_at(deadline_);
        net::async_write(stream_, gather_, [self = shared_from_this(), last](beast::error_code ec, std::size_t n) {
            self->record_bytes_ += n;
            if (ec || last) return self->reply_sent(ec);
            self->reply_head_.clear();
            self->make_next_piece();
        });
    }

    // A body source that blocks runs on a worker; nothing else touches the
    // connection meanwhile (no read or write is pending). One that waits on
    // sockets runs here, after the thread's other work that is due.
    void make_next_piece() {
        if (source_->waits_on_sockets()) {
            reply_body_.clear();
            return net::post(stream_.get_executor(), [self = shared_from_this()] { self->make_piece_here(); });
        }
        if (source_->may_wait()) {
            return net::post(context_.piece_workers, [self = shared_from_this()] {
                self->back_to_connection(self->make_piece(), false);
            });
        }
        net::post(context_.piece_makers, [self = shared_from_this()] { self->make_and_send_piece(); });
    }

    BodySource::Piece make_piece() {
        reply_body_.clear();
        BodySource::Piece piece = BodySource::Piece::failed;
        guarded([&] { piece = source_->next(reply_body_); });
        if (piece != BodySource::Piece::more) source_.reset();
        return piece;
    }

    // On a piece maker: the next piece, sent from here when the socket takes it
    // whole at once; the piece after it then waits for a maker again, behind the
    // other replies' pieces. A hand-off to the connection's thread and back for
    // every piece cost more than making it. The connection's thread takes over for
    // the last piece, a socket that is full, and the deadline.
    void make_and_send_piece() {
        const BodySource::Piece piece = make_piece();
        if (piece != BodySource::Piece::more || Clock::now() >= deadline_) return back_to_connection(piece, false);
        frame_piece(false);
        record_bytes_ += send_now(stream_.socket().native_handle(), gather_);
        if (!gather_.empty()) return back_to_connection(piece, true);
        make_next_piece();
    }

    // `framed`: what gather_ still holds of a piece goes out first.
    void back_to_connection(BodySource::Piece piece, bool framed) {
        net::post(stream_.get_executor(), [self = shared_from_this(), piece, framed] {
            if (piece == BodySource::Piece::failed) return self->cut_off();
            if (Clock::now() >= self->deadline_) return self->close();
            if (framed) return self->write_gathered(false);
            self->write_piece(piece == BodySource::Piece::last);
        });
    }

    // A slice of the next piece at most, so that the thread's other connections
    // wait no longer than that; the piece goes out once whole, or when the slice
    // ends. The write limit holds while the rows are awaited too.
    void make_piece_here() {
        if (Clock::now() >= deadline_) return close();
        BodySource::Wait wait;
        BodySource::Piece piece = BodySource::Piece::failed;
        guarded([&] { piece = source_->next_now(reply_body_, wait, Clock::now() + piece_slice); });
        switch (piece) {
            case BodySource::Piece::failed:
                return cut_off();
            case BodySource::Piece::waiting:
                // Should the rows stop coming, the wait ends at the write limit.
                database_deadline_.expires_at(deadline_);
                database_deadline_.async_wait([self = shared_from_this()](beast::error_code ec) {
                    if (ec) return;
                    beast::error_code ignored;
                    self->database_socket_.cancel(ignored);
                });
                return await_database(wait.socket, wait.for_writing, [self = shared_from_this()] {
                    self->database_deadline_.cancel();
                    self->make_piece_here();
                });
            case BodySource::Piece::last:
                source_.reset();  // its rows have ended: nothing of it waits
                return write_piece(true);
            case BodySource::Piece::more:
                return write_piece(false);
        }
    }

    // Ends a reply that cannot be finished with a reset instead of an orderly end,
    // so that no client, even one reading to the end of the connection, takes the
    // part it got for a whole reply.
    void cut_off() {
        finish_record();
        beast::error_code ec;
        stream_.socket().set_option(net::socket_base::linger(true, 0), ec);
        parser_.reset();
        request_.reset();
        release_source();
        stream_.close();
    }

    // A source may block as it ends its statement: it goes on a worker.
    void release_source() {
        if (source_) net::post(context_.piece_workers, [source = std::move(source_)]() mutable { source.reset(); });
    }

    // What the access log and the metrics need of a request, kept only when asked
    // for: the reply is reported once written (or once the connection ends first).
    void start_record(const Request& request) {
        request_id_.clear();
        if (options().echo_request_id) {
            const std::string_view id = request.header("X-Request-Id").value_or(std::string_view{});
            if (is_valid_request_id(id)) request_id_.assign(id);
        }
        if (!options().observe_reply) return;
        recording_ = true;
        record_method_.assign(request.method);
        record_path_.assign(request.path);
        record_status_ = 0;
        record_bytes_ = 0;
        record_tags_ = {};
    }

    void finish_record() {
        in_flight_.leave();
        if (!recording_) return;
        recording_ = false;
        const ReplyRecord record{record_method_, record_path_, record_status_, record_bytes_,
                                 Clock::now() - request_start_, request_id_, record_tags_};
        guarded([&] { options().observe_reply(record); });
    }

    ReplyFraming framing(BodyLength length) const { return ReplyFraming{version_, keep_alive_, http_date(), length}; }

    void fail(beast::error_code ec) {
        switch (parser_->refusal()) {
            case RequestParser::Refusal::bad_request: return reply_and_close(bad_request_reply);
            case RequestParser::Refusal::not_implemented: return reply_and_close(not_implemented_reply);
            case RequestParser::Refusal::over_budget: return reply_and_close(over_budget_reply);
            case RequestParser::Refusal::none: break;
        }
        // The read buffer could not grow within the memory budget.
        if (ec == bhttp::error::buffer_overflow) return reply_and_close(over_budget_reply);
        if (ec == bhttp::error::header_limit) return reply_and_close(header_too_large_reply);
        if (is_quiet_close(ec)) return close();
        reply_and_close(bad_request_reply);
    }

    void reply_and_close(std::string_view reply) {
        parser_.reset();
        request_.reset();
        stream_.expires_after(options().write_timeout);
        net::async_write(stream_, net::buffer(reply.data(), reply.size()),
                         [self = shared_from_this()](beast::error_code, std::size_t) { self->close(); });
    }

    void close() {
        finish_record();
        parser_.reset();
        request_.reset();
        release_source();
        beast::error_code ec;
        stream_.socket().shutdown(net::ip::tcp::socket::shutdown_send, ec);
        stream_.close();
    }

    beast::basic_stream<net::ip::tcp, net::io_context::executor_type> stream_;
    const ServerContext& context_;
    RequestBuffer buffer_;
    std::optional<RequestParser> parser_;  // declared after the buffer it reads from
    std::optional<Request> request_;
    std::string remote_;
    std::string reply_head_;
    std::string reply_body_;
    std::unique_ptr<BodySource> source_;  // the rest of a body being streamed
    std::optional<ResponseWriter> pending_writer_;  // a reply being made on this thread
    net::posix::basic_stream_descriptor<net::io_context::executor_type> database_socket_;  // while waiting for a database
    net::basic_waitable_timer<Clock, net::wait_traits<Clock>, net::io_context::executor_type> database_deadline_;
    BodyLength body_length_ = BodyLength::counted;
    std::string chunk_size_line_;
    std::vector<net::const_buffer> gather_;
    Clock::time_point request_start_;
    Clock::time_point headers_done_;
    Clock::time_point deadline_;  // for the whole reply
    ConnectionRegistry::Entry entry_;
    bool registered_ = false;
    std::string request_id_;  // echoed in the reply
    bool recording_ = false;
    InFlightMark in_flight_;
    std::string record_method_;
    std::string record_path_;
    int record_status_ = 0;
    std::size_t record_bytes_ = 0;
    ReplyTags record_tags_;
    bool idle_ = false;      // waiting for the first byte of the next request
    bool draining_ = false;  // the server is shutting down
    bool keep_alive_ = false;
    bool head_ = false;
    unsigned version_ = 11;
};

}  // namespace

void start_session(ClientSocket socket, const ServerContext& context) {
    auto session = std::make_shared<Session>(std::move(socket), context);
    if (session->enlist()) session->run();
}

}  // namespace velq::http
