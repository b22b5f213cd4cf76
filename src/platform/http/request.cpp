#include "platform/http/request.hpp"

#include "platform/form/request_form.hpp"

namespace velq::http {

std::optional<std::string> Request::form_value(std::string_view name) const {
    return form::first_form_value(form::FormSource{
                                      .method = method,
                                      .content_type = header("Content-Type").value_or(std::string_view{}),
                                      .query = query,
                                      .body = body,
                                      .body_complete = body_complete,
                                  },
                                  name);
}

bool Request::query_had_semicolon() const { return query.find(';') != std::string::npos; }

void Request::drop_body(std::size_t still_held) {
    std::string().swap(body);
    body_complete = false;
    memory.shrink_to(head_memory + still_held);
}

}  // namespace velq::http
