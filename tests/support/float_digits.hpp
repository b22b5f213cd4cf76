#pragma once
// The digits of a float's text, to compare ours with the standard library's
// shortest round-trip form whatever the layout (plain or exponent).

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>

namespace velq::test {

// The significant digits of a text: no sign, point, exponent, nor zeros before
// the first digit or after the last.
inline std::string significant_digits(std::string_view text) {
    std::string digits;
    for (char c : text.substr(0, text.find('e'))) {
        if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) digits.push_back(c);
    }
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    return digits;
}

// The standard library's shortest round-trip digits of the same double.
inline std::string shortest_digits(double value) {
    char text[64];
    const char* end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific).ptr;
    return significant_digits(std::string_view(text, static_cast<std::size_t>(end - text)));
}

}  // namespace velq::test
