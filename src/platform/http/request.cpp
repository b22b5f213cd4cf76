#include "platform/http/request.hpp"

#include <strings.h>

#include "platform/form/query_string.hpp"
#include "platform/form/request_form.hpp"

namespace velq::http {

std::optional<std::string_view> Request::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0) return value;
    return std::nullopt;
}

const form::Values& Request::form() {
    if (!form_) {
        form_ = form::collect_form(form::FormSource{
            .method = method,
            .content_type = header("Content-Type").value_or(std::string_view{}),
            .query = query,
            .body = body,
            .body_complete = body_complete,
        });
    }
    return *form_;
}

bool Request::query_had_semicolon() const { return query.find(';') != std::string::npos; }

}  // namespace velq::http
