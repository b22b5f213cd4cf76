/*
 * Looks a parameter up in the form, then in the query string, treating an empty value like a
 * missing one.
 */
#include "utils/req.hpp"

namespace velq::utils {

std::string Req(const http::Request& request, std::string_view name, std::string_view fallback) {
    if (auto value = request.form_value(name); value && !value->empty()) return std::move(*value);
    if (auto value = request.query_value(name); value && !value->empty()) return std::move(*value);
    return std::string(fallback);
}

}  // namespace velq::utils
