#pragma once
// UTF-8 sequences. The strict reading takes only well-formed UTF-8: the shortest
// form of each code point, no surrogates, nothing above U+10FFFF.

#include <cstddef>
#include <string>
#include <string_view>

namespace velq::text {

struct CodePoint {
    char32_t value = 0;
    std::size_t length = 0;  // bytes of the sequence; 0 when none starts there
};

constexpr bool is_continuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return byte >= low && byte <= high;
}

// Length of the well-formed sequence that starts at `p`, 0 when none does.
// `available` (at least 1) is how many bytes may be read from `p`.
constexpr std::size_t utf8_length(const unsigned char* p, std::size_t available) {
    const unsigned char lead = p[0];
    if (lead < 0x80) return 1;
    if (lead < 0xC2) return 0;
    if (lead < 0xE0) return available >= 2 && is_continuation(p[1]) ? 2 : 0;
    if (lead < 0xF0) {
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return available >= 3 && is_continuation(p[1], low, high) && is_continuation(p[2]) ? 3 : 0;
    }
    if (lead < 0xF5) {
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return available >= 4 && is_continuation(p[1], low, high) && is_continuation(p[2]) && is_continuation(p[3])
                   ? 4
                   : 0;
    }
    return 0;
}

namespace detail {

// The code point of a sequence of `length` bytes whose shape has been checked.
constexpr char32_t assemble(std::string_view text, std::size_t at, std::size_t length) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    if (length == 1) return byte(0);
    char32_t value = byte(0) & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (byte(k) & 0x3F);
    return value;
}

}  // namespace detail

// The well-formed sequence at `at` (< text.size()).
inline CodePoint decode_utf8(std::string_view text, std::size_t at) {
    const std::size_t length =
        utf8_length(reinterpret_cast<const unsigned char*>(text.data()) + at, text.size() - at);
    if (length == 0) return {};
    return {detail::assemble(text, at, length), length};
}

// The sequence at `at` (< text.size()) read by its shape alone: a lead byte from
// 0xC0 up gives the length (2, 3, or 4 from 0xF0 up) and the continuation bytes
// must follow; overlong forms, surrogates and values above U+10FFFF are taken as
// they come. Only the bearer-token trim reads this way (see bearer_token.cpp).
constexpr CodePoint decode_utf8_by_shape(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || text.size() - at < length) return {};
    for (std::size_t k = 1; k < length; ++k)
        if (!is_continuation(static_cast<unsigned char>(text[at + k]))) return {};
    return {detail::assemble(text, at, length), length};
}

// Appends the UTF-8 form of code point `cp` (at most U+10FFFF).
inline void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace velq::text
