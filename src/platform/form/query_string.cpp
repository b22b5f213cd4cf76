#include "platform/form/query_string.hpp"

#include <algorithm>
#include <optional>
#include <string>

namespace velq::form {

bool over_parameter_limit(std::string_view text) {
    if (text.size() < parameter_limit) return false;  // too short to hold that many "&"
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '&')) >= parameter_limit;
}

std::optional<std::string> first_query_value(std::string_view text, std::string_view name) {
    std::optional<std::string> found;
    for_each_query_pair(text, [&](const EscapedPair& pair) {
        if (!unescaped_equals(pair.name, name)) return true;
        found = unescape(pair.value);
        return false;
    });
    return found;
}

Decoded decode_query(std::string_view text) {
    Decoded result;
    result.had_semicolon = text.find(';') != std::string_view::npos;
    for_each_query_pair(text, [&](const EscapedPair& pair) {
        result.values.add(*unescape(pair.name), *unescape(pair.value));
        return true;
    });
    return result;
}

}  // namespace velq::form
