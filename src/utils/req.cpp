#include "utils/req.hpp"

#include "platform/form/query_string.hpp"

namespace velq::utils {

std::string Req(const http::Request& request, std::string_view name, std::string_view fallback) {
    if (auto value = request.form_value(name); value && !value->empty()) return std::move(*value);
    if (auto value = form::first_query_value(request.query, name); value && !value->empty()) return std::move(*value);
    return std::string(fallback);
}

}  // namespace velq::utils
