#pragma once
// Cutting a set of bytes off the ends of a text. Each format says which bytes
// count as blank, so the set is always given.

#include <string_view>

namespace velq::text {

// Space and horizontal tab: the optional white space of HTTP fields.
inline constexpr std::string_view blanks = " \t";

constexpr std::string_view trim_front(std::string_view text, std::string_view chars) {
    const std::size_t first = text.find_first_not_of(chars);
    return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

constexpr std::string_view trim_back(std::string_view text, std::string_view chars) {
    const std::size_t last = text.find_last_not_of(chars);
    return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

constexpr std::string_view trim(std::string_view text, std::string_view chars) {
    return trim_back(trim_front(text, chars), chars);
}

}  // namespace velq::text
