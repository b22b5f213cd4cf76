#include "platform/form/query_string.hpp"

#include <algorithm>
#include <optional>
#include <string>

namespace velq::form {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes the character at `i` of a text with valid escapes and moves past it.
char next_unescaped(std::string_view text, std::size_t& i) {
    const char c = text[i++];
    if (c == '+') return ' ';
    if (c != '%') return c;
    const char byte = static_cast<char>(hex_digit(text[i]) * 16 + hex_digit(text[i + 1]));
    i += 2;
    return byte;
}

}  // namespace

bool over_parameter_limit(std::string_view text) {
    if (text.size() < parameter_limit) return false;  // too short to hold that many "&"
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '&')) >= parameter_limit;
}

bool has_valid_escapes(std::string_view text) {
    for (std::size_t i = text.find('%'); i != std::string_view::npos; i = text.find('%', i + 3)) {
        if (text.size() - i < 3 || hex_digit(text[i + 1]) < 0 || hex_digit(text[i + 2]) < 0) return false;
    }
    return true;
}

bool unescaped_equals(std::string_view escaped, std::string_view plain) {
    std::size_t i = 0;
    for (char expected : plain) {
        if (i >= escaped.size() || next_unescaped(escaped, i) != expected) return false;
    }
    return i == escaped.size();
}

std::optional<std::string> unescape(std::string_view text) {
    if (!has_valid_escapes(text)) return std::nullopt;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) out.push_back(next_unescaped(text, i));
    return out;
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
