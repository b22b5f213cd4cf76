#pragma once
// The reply being written: headers, a status and body bytes.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velq::http {

class Request;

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
    bool deferred() const { return static_cast<bool>(deferred_); }
    std::size_t deferred_bytes() const { return deferred_bytes_; }
    std::function<void(ResponseWriter&, Request&)> take_deferred() { return std::exchange(deferred_, nullptr); }

    int status() const { return status_.value_or(200); }
    const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }
    std::string take_body() { return std::move(body_); }

private:
    std::optional<int> status_;
    std::vector<std::pair<std::string, std::string>> headers_;
    std::string body_;
    std::function<void(ResponseWriter&, Request&)> deferred_;
    std::size_t deferred_bytes_ = 0;
};

}  // namespace velq::http
