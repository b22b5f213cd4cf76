#include <cstdint>

#include "app/middleware/authentication.hpp"

namespace velq::middleware {
namespace {

bool is_unicode_space(std::uint32_t c) {
    switch (c) {
        case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// Decodes one UTF-8 sequence at `text[i]`; returns its length and code point, or 0
// for a byte that starts no valid sequence (never white space).
std::size_t decode_at(std::string_view text, std::size_t i, std::uint32_t& code) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || i + length > text.size()) return 0;
    code = lead & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    return length;
}

// Length of the white space at the end of `text`.
std::size_t trailing_space(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        std::size_t start = end - 1;
        while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::uint32_t code = 0;
        if (decode_at(text, start, code) != end - start || !is_unicode_space(code)) break;
        end = start;
    }
    return text.size() - end;
}

std::string_view trim_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::uint32_t code = 0;
        std::size_t length = decode_at(text, begin, code);
        if (length == 0 || !is_unicode_space(code)) break;
        begin += length;
    }
    text.remove_prefix(begin);
    text.remove_suffix(trailing_space(text));
    return text;
}

}  // namespace

std::string bearerToken(std::string_view header) {
    static constexpr std::string_view scheme = "Bearer";
    if (header.empty()) return {};
    std::size_t first = header.find(scheme);
    if (first == std::string_view::npos) return {};
    std::string_view rest = header.substr(first + scheme.size());
    if (rest.find(scheme) != std::string_view::npos) return {};
    return std::string(trim_space(rest));
}

}  // namespace velq::middleware
