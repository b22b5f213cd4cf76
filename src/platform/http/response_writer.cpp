/*
 * Gathers a reply's headers, status and body in memory, with the status settled once by whichever
 * comes first, set_status() or a write, even an empty one.
 */
#include "platform/http/response_writer.hpp"

#include "platform/text/ascii.hpp"

namespace velq::http {

void ResponseWriter::set_header(std::string_view name, std::string_view value) {
    for (auto& [key, existing] : headers_) {
        if (text::iequals(key, name)) {
            existing.assign(value);
            return;
        }
    }
    // A reply has a few fields: room for them at once.
    if (headers_.empty()) headers_.reserve(usual_fields);
    headers_.emplace_back(std::string(name), std::string(value));
}

// The pointer holds only until set_header() next adds a field, which may move the stored pairs.
const std::string* ResponseWriter::header(std::string_view name) const {
    for (const auto& [key, value] : headers_)
        if (text::iequals(key, name)) return &value;
    return nullptr;
}

void ResponseWriter::set_status(int status) {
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
    // Bytes already written must stay in front, so these are appended by copy.
    write(std::string_view(bytes));
}

}  // namespace velq::http
