#pragma once

#include <string_view>

namespace velq::http {

// Whether a client's X-Request-Id may be echoed and logged: 1 to 128 printable
// ASCII characters (blank included), so it can never end a header line or a log line.
constexpr bool is_valid_request_id(std::string_view id) {
    if (id.empty() || id.size() > 128) return false;
    for (char c : id)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

}  // namespace velq::http
