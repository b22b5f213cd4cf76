/*
 * Ties a request's query string, body and memory charge to the form lookups, which read them
 * through views without copying the body.
 */
#include "platform/http/request.hpp"

#include <utility>

#include "platform/form/request_form.hpp"

namespace velq::http {

void Request::set_query(std::string query) {
    query_ = std::move(query);
    // The pieces are offsets into query_, so they are found again whenever it changes.
    query_pieces_ = form::QueryPieces(query_);
}

std::optional<std::string> Request::form_value(std::string_view name) const {
    return form::first_form_value(form::FormSource{
                                      .method = method,
                                      .content_type = header("Content-Type").value_or(std::string_view{}),
                                      .query = query_,
                                      .body = body,
                                      .body_complete = body_complete,
                                      .query_pieces = &query_pieces_,
                                  },
                                  name);
}

void Request::drop_body(std::size_t still_held) {
    // Swapping with an empty string frees the buffer, which clear() would keep.
    std::string().swap(body);
    // Later form lookups then see only the query string.
    body_complete = false;
    memory.shrink_to(head_memory + still_held);
}

}  // namespace velq::http
