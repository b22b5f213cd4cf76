#pragma once
// ASCII letters and digits, independent of the process locale: header names,
// media types, type names and statement words compare the same way everywhere.

#include <algorithm>
#include <string>
#include <string_view>

namespace velq::text {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

constexpr char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char to_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The text with A-Z lowered (raised); every other byte stays as it is.
inline std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = to_lower(c);
    return out;
}
inline std::string uppered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = to_upper(c);
    return out;
}

// Whether the texts are equal once A-Z are lowered in both.
constexpr bool iequals(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) { return to_lower(x) == to_lower(y); });
}

// Exactly `count` decimal digits at `at`, read into `out`; false (and `out` left
// alone) when the text ends first or another byte stands among them.
constexpr bool read_digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
    if (at > text.size() || text.size() - at < count) return false;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!is_digit(text[i])) return false;
        value = value * 10 + (text[i] - '0');
    }
    out = value;
    return true;
}

}  // namespace velq::text
