#pragma once
// How the form values of one request are gathered from its body and query string.

#include <cstddef>
#include <string_view>

#include "platform/form/values.hpp"

namespace velq::form {

inline constexpr std::size_t urlencoded_body_limit = 10'485'760;

struct FormSource {
    std::string_view method;
    std::string_view content_type;  // empty when the request has none
    std::string_view query;         // the raw query string (after the first "?")
    std::string_view body;          // what was kept of the body
    bool body_complete = true;      // false when the body was longer than kept, or unreadable
};

// How many body bytes are worth keeping for a request with this method and content type:
// the URL-encoded limit for form posts, the multipart allowance for multipart bodies, 0 otherwise.
std::size_t body_bytes_to_keep(std::string_view method, std::string_view content_type);

// URL-encoded body values (POST, PUT, PATCH), then query values, then multipart values.
Values collect_form(const FormSource& source);

}  // namespace velq::form
