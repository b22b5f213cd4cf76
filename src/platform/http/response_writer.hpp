#pragma once
// The reply being written: headers, a status and body bytes.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/body_source.hpp"
#include "platform/http/resume.hpp"

namespace velq::http {

class Request;

// What the application says about a reply for its own records (metrics): the
// route that made it and how it went. Literals only, so copying costs nothing.
struct ReplyTags {
    std::string_view route = "other";
    std::string_view outcome;  // empty: success below status 400, error from it
};

class ResponseWriter {
public:
    // Sets a header, replacing any earlier value of the same name.
    void set_header(std::string_view name, std::string_view value);
    const std::string* header(std::string_view name) const;
    // Sets the status; the first call wins and later calls are ignored, as is a
    // call after the first body bytes (which set 200).
    void set_status(int status);
    void write(std::string_view bytes);
    // The same, taking the buffer over when nothing was written yet.
    void write_owned(std::string&& bytes);

    // Hands the rest of the reply to work that may block (a database statement):
    // the server runs `rest` on a worker thread once the handler has returned, so
    // the network threads never wait. The request's body is dropped before then;
    // `held_bytes` is what `rest` keeps of it, still charged to the memory budget.
    void defer(std::function<void(ResponseWriter&, Request&)> rest, std::size_t held_bytes = 0) {
        deferred_ = std::move(rest);
        deferred_bytes_ = held_bytes;
    }
    // The same for work that only goes on with what it already holds (a statement's
    // pooled connection and locks) and waits for nothing more: it runs on the
    // threads that make the further pieces of replies, so it never queues behind
    // statements that wait for what it holds.
    void defer_continuation(std::function<void(ResponseWriter&, Request&)> rest, std::size_t held_bytes = 0) {
        defer(std::move(rest), held_bytes);
        continuation_ = true;
    }
    bool deferred() const { return static_cast<bool>(deferred_); }
    bool deferred_continuation() const { return continuation_; }
    std::size_t deferred_bytes() const { return deferred_bytes_; }
    std::function<void(ResponseWriter&, Request&)> take_deferred() { return std::exchange(deferred_, nullptr); }

    // The same for work that never blocks: `rest` runs on the connection's own
    // thread once the handler has returned, waits through `Resume`, and calls its
    // finish() when the reply is ready.
    using AsyncRest = std::function<void(ResponseWriter&, Request&, Resume)>;
    void defer_async(AsyncRest rest, std::size_t held_bytes = 0) {
        deferred_async_ = std::move(rest);
        deferred_bytes_ = held_bytes;
    }
    bool deferred_async() const { return static_cast<bool>(deferred_async_); }
    AsyncRest take_deferred_async() { return std::exchange(deferred_async_, nullptr); }

    // The body goes on past what was written: `rest` makes the remainder piece by
    // piece. Such a reply has no Content-Length; it goes out chunked (HTTP/1.1) or
    // ends with the connection (HTTP/1.0).
    void continue_with(std::unique_ptr<BodySource> rest) { rest_ = std::move(rest); }
    bool continues() const { return static_cast<bool>(rest_); }
    std::unique_ptr<BodySource> take_rest() { return std::move(rest_); }

    int status() const { return status_.value_or(200); }
    const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }
    std::string take_body() { return std::move(body_); }

    ReplyTags tags;

private:
    std::optional<int> status_;
    static constexpr std::size_t usual_fields = 4;
    std::vector<std::pair<std::string, std::string>> headers_;
    std::string body_;
    std::function<void(ResponseWriter&, Request&)> deferred_;
    bool continuation_ = false;
    AsyncRest deferred_async_;
    std::size_t deferred_bytes_ = 0;
    std::unique_ptr<BodySource> rest_;
};

}  // namespace velq::http
