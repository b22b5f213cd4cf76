#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velq::form {

struct MediaType {
    std::string type;  // lower case, without parameters
    std::vector<std::pair<std::string, std::string>> parameters;  // names lower case
    const std::string* parameter(std::string_view name) const;
};

// Parses a Content-Type value; empty when it is malformed.
std::optional<MediaType> parse_media_type(std::string_view header);

}  // namespace velq::form
