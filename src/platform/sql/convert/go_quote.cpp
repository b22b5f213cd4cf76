/*
 * Quotes a text by walking it from left to right, decoding one UTF-8 sequence at a time and
 * appending it either as it stands or as an escape. A byte that starts no valid sequence is
 * escaped by itself and decoding resumes at the next byte, so broken input still gives a complete
 * quoted text.
 */
#include "platform/sql/convert/go_quote.hpp"

#include <cstddef>
#include <cstdint>

namespace velq::sql::convert::detail {
namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// Failure shows in the width, not the rune: a zero byte in the text decodes to rune 0 with width
// 1.
struct Decoded {
    char32_t rune;
    std::size_t width;  // 0 when the first byte starts no valid sequence
};

// The bounds are narrowed for a second byte whose lead byte allows only part of the range.
bool continuation(unsigned char c, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return c >= low && c <= high;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
Decoded decode(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const std::size_t left = text.size() - at;
    const unsigned char b0 = byte(0);
    if (b0 < 0x80) return {b0, 1};
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII. The length
    // is tested before byte(1) is read, here and below, so a sequence cut off at the end is not
    // read past.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        if (left >= 2 && continuation(byte(1))) return {char32_t((b0 & 0x1F) << 6 | (byte(1) & 0x3F)), 2};
        return {0, 0};
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        // After 0xE0 a second byte below 0xA0 would be overlong; after 0xED one above 0x9F would
        // make a surrogate.
        const unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = b0 == 0xED ? 0x9F : 0xBF;
        if (left >= 3 && continuation(byte(1), low, high) && continuation(byte(2))) {
            // The bytes E2 82 AC give 0x2000 | 0x80 | 0x2C, which is U+20AC.
            return {char32_t((b0 & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F)), 3};
        }
        return {0, 0};
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        // After 0xF0 a second byte below 0x90 would be overlong; after 0xF4 one above 0x8F would
        // pass U+10FFFF.
        const unsigned char low = b0 == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = b0 == 0xF4 ? 0x8F : 0xBF;
        if (left >= 4 && continuation(byte(1), low, high) && continuation(byte(2)) && continuation(byte(3))) {
            return {char32_t((b0 & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 |
                             (byte(3) & 0x3F)),
                    4};
        }
    }
    return {0, 0};
}

// Not printable: controls, separators other than the ASCII blank, invisible
// format characters, private use and noncharacters. Unassigned code points
// count as printable: no table of them is kept.
bool printable(char32_t r) {
    if (r < 0x80) return r >= 0x20 && r < 0x7F;
    if (r <= 0xA0 || r == 0xAD) return false;
    struct Range {
        char32_t first, last;
    };
    static constexpr Range hidden[] = {
        {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
        {0x1680, 0x1680},   {0x180E, 0x180E},   {0x2000, 0x200F},   {0x2028, 0x202F},
        {0x205F, 0x206F},   {0x3000, 0x3000},   {0xD800, 0xF8FF},   {0xFEFF, 0xFEFF},
        {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x1D173, 0x1D17A}, {0xE0000, 0xE007F},
        {0xF0000, 0x10FFFF},
    };
    for (const auto& range : hidden) {
        if (r >= range.first && r <= range.last) return false;
    }
    // Masking the lowest bit catches the last two code points of every plane, such as U+FFFE and
    // U+1FFFF.
    return (r & 0xFFFE) != 0xFFFE;
}

void append_hex(std::string& out, char32_t value, const char* prefix, int digits) {
    out += prefix;
    // Highest digit first, with leading zeros: 0x1B in 2 digits is "1b". Bits beyond `digits` are
    // cut off, so the caller picks a width that fits.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += hex_digits[(value >> shift) & 0xF];
}

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    std::size_t at = 0;
    while (at < text.size()) {
        const Decoded d = decode(text, at);
        if (d.width == 0) {
            append_hex(out, static_cast<unsigned char>(text[at]), "\\x", 2);
            // One byte, not the length the lead byte promises: E2 followed by "A" becomes \xe2 and
            // then a plain A.
            ++at;
            continue;
        }
        const char32_t r = d.rune;
        // Comes before the printable test, which would let both characters through bare.
        if (r == '"' || r == '\\') {
            out += '\\';
            out += static_cast<char>(r);
        } else if (printable(r)) {
            out.append(text.substr(at, d.width));
        } else {
            switch (r) {
                case '\a': out += "\\a"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '\v': out += "\\v"; break;
                default:
                    if (r < 0x20 || r == 0x7F) {
                        append_hex(out, r, "\\x", 2);
                    } else if (r < 0x10000) {
                        append_hex(out, r, "\\u", 4);
                    } else {
                        append_hex(out, r, "\\U", 8);
                    }
            }
        }
        at += d.width;
    }
    out += '"';
}

}  // namespace velq::sql::convert::detail
