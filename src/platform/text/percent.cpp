/*
 * Decodes percent escapes, or compares an escaped text with a plain one byte by byte. next_decoded
 * reads two digits after a "%" unchecked, so has_valid_escapes must have accepted the text first.
 */
#include "platform/text/percent.hpp"

#include "platform/text/hex.hpp"

namespace velq::text {
namespace {

// Decodes the character at `i` of a text with valid escapes and moves past it.
char next_decoded(std::string_view text, std::size_t& i, Plus plus) {
    const char c = text[i++];
    if (c == '+' && plus == Plus::blank) return ' ';
    if (c != '%') return c;
    // "%2F" gives 2 * 16 + 15 = 47, the byte of "/".
    const char byte = static_cast<char>(hex_value(text[i]) * 16 + hex_value(text[i + 1]));
    i += 2;
    return byte;
}

}  // namespace

bool has_valid_escapes(std::string_view text) {
    // Resumes behind the two digits: "%25" is one escape.
    for (std::size_t i = text.find('%'); i != std::string_view::npos; i = text.find('%', i + 3)) {
        if (text.size() - i < 3 || hex_value(text[i + 1]) < 0 || hex_value(text[i + 2]) < 0) return false;
    }
    return true;
}

std::optional<std::string> percent_decode(std::string_view text, Plus plus) {
    if (!has_valid_escapes(text)) return std::nullopt;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) out.push_back(next_decoded(text, i, plus));
    return out;
}

bool percent_decodes_to(std::string_view escaped, std::string_view plain, Plus plus) {
    std::size_t i = 0;
    for (char expected : plain) {
        if (i >= escaped.size() || next_decoded(escaped, i, plus) != expected) return false;
    }
    // Bytes left over mean the decoded text is longer than `plain`.
    return i == escaped.size();
}

}  // namespace velq::text
