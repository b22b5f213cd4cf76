#include "utils/req.hpp"

#include "platform/form/query_string.hpp"

namespace velq::utils {

std::string Req(http::Request& request, std::string_view name, std::string_view fallback) {
    if (const std::string* value = request.form().first(name); value && !value->empty()) return *value;
    if (!request.query.empty()) {
        auto decoded = form::decode_query(request.query);
        if (const std::string* value = decoded.values.first(name); value && !value->empty()) return *value;
    }
    return std::string(fallback);
}

}  // namespace velq::utils
