#include "platform/http/response_writer.hpp"

#include <strings.h>

namespace velq::http {
namespace {

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

void ResponseWriter::set_header(std::string_view name, std::string_view value) {
    for (auto& [key, existing] : headers_) {
        if (same_name(key, name)) {
            existing.assign(value);
            return;
        }
    }
    headers_.emplace_back(std::string(name), std::string(value));
}

const std::string* ResponseWriter::header(std::string_view name) const {
    for (const auto& [key, value] : headers_)
        if (same_name(key, name)) return &value;
    return nullptr;
}

void ResponseWriter::write_header(int status) {
    if (!status_) status_ = status;
}

void ResponseWriter::write(std::string_view bytes) {
    if (!status_) status_ = 200;
    body_.append(bytes);
}

void ResponseWriter::write_owned(std::string&& bytes) {
    if (body_.empty()) {
        if (!status_) status_ = 200;
        body_ = std::move(bytes);
        return;
    }
    write(std::string_view(bytes));
}

}  // namespace velq::http
