#pragma once
// How the form values of one request are found in its body and query string.
// Nothing is collected: each lookup scans the request's own bytes (the query
// string through the offsets of its pieces).

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/form/query_string.hpp"

namespace velq::form {

inline constexpr std::size_t urlencoded_body_limit = 10'485'760;

struct FormSource {
    std::string_view method;
    std::string_view content_type;  // empty when the request has none
    std::string_view query;         // the raw query string (after the first "?")
    std::string_view body;          // what was kept of the body
    bool body_complete = true;      // false when the body was longer than kept, or unreadable
    const QueryPieces* query_pieces = nullptr;  // the query's pieces, when found already
};

// One form value as it stands in the request: URL-encoded pieces still escaped,
// multipart values as they are.
struct FormValue {
    std::string_view name;
    std::string_view value;
    bool escaped;

    bool has_name(std::string_view plain) const;
    std::string name_text() const;
    std::string value_text() const;
};

// Returns false to stop.
using FormVisitor = std::function<bool(const FormValue&)>;

// How many body bytes are worth keeping for a request with this method and content type:
// the URL-encoded limit for form posts, the multipart allowance for multipart bodies, 0 otherwise.
std::size_t body_bytes_to_keep(std::string_view method, std::string_view content_type);

// URL-encoded body values (POST, PUT, PATCH), then query values, then multipart values.
void for_each_form_value(const FormSource& source, const FormVisitor& visit);

// The first form value of a name, decoded; empty when it has none.
std::optional<std::string> first_form_value(const FormSource& source, std::string_view name);

}  // namespace velq::form
