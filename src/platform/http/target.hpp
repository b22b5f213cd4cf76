#pragma once
// Splitting a request target into the path used for routing and the query string.

#include <optional>
#include <string>
#include <string_view>

namespace velq::http {

struct Target {
    // The decoded path, unless the path as sent is not the standard encoding of its
    // decoded form: then the path exactly as sent (so /%71uery stays /%71uery).
    std::string path;
    std::string query;  // raw, after the first "?"
};

// Empty when the target is not a valid request URI (the server answers 400).
std::optional<Target> parse_target(std::string_view method, std::string_view target);

// Percent-encoding of a decoded path; "/" and the sub-delimiters stay as they are.
std::string escape_path(std::string_view decoded);

}  // namespace velq::http
