#pragma once

#include <string>
#include <string_view>

#include "platform/http/request.hpp"

namespace velq::utils {

// A request parameter: its first form value if not empty, else its first query
// string value if not empty, else `fallback`.
std::string Req(const http::Request& request, std::string_view name, std::string_view fallback);

}  // namespace velq::utils
