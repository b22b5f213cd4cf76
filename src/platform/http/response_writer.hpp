#pragma once
// The reply being written: headers, then a status, then body bytes.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velq::http {

class ResponseWriter {
public:
    // Sets a header, replacing any earlier value of the same name.
    void set_header(std::string_view name, std::string_view value);
    const std::string* header(std::string_view name) const;
    // The first call wins; later calls are ignored.
    void write_header(int status);
    void write(std::string_view bytes);
    // The same, taking the buffer over when nothing was written yet.
    void write_owned(std::string&& bytes);

    int status() const { return status_.value_or(200); }
    const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }
    const std::string& body() const { return body_; }
    std::string take_body() { return std::move(body_); }

private:
    std::optional<int> status_;
    std::vector<std::pair<std::string, std::string>> headers_;
    std::string body_;
};

}  // namespace velq::http
