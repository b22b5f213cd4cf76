/*
 * Quotes a value for an error message by decoding it one code point at a time. Each step copies
 * the code point, puts a backslash before it or writes an escape, then moves past exactly the
 * bytes it used. Bytes the decoder refuses are escaped one by one, so malformed input still gives
 * a complete quoted text.
 */
#include "platform/sql/convert/message_quote.hpp"

#include <cstddef>

#include "platform/text/hex.hpp"
#include "platform/text/utf8.hpp"

namespace velq::sql::convert::detail {
namespace {

// Not printable: controls, separators other than the ASCII blank, invisible
// format characters, private use and noncharacters. Unassigned code points
// count as printable: no table of them is kept.
bool printable(char32_t c) {
    if (c < 0x80) return c >= 0x20 && c < 0x7F;
    // 0x80 to 0xA0 takes in the upper controls and the no-break space; 0xAD is the soft hyphen.
    if (c <= 0xA0 || c == 0xAD) return false;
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
        if (c >= range.first && c <= range.last) return false;
    }
    // The last two code points of every plane are noncharacters: 0x1FFFE and 0x1FFFF both give
    // 0xFFFE under this mask.
    return (c & 0xFFFE) != 0xFFFE;
}

// Writes a fixed number of digits, highest first: 0x200B with 4 digits uses shifts 12, 8, 4 and 0
// and gives 200b.
void append_hex(std::string& out, char32_t value, const char* prefix, int digits) {
    out += prefix;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += text::hex_lower[(value >> shift) & 0xF];
}

}  // namespace

void append_quoted(std::string& out, std::string_view value) {
    out.reserve(out.size() + value.size() + 2);
    out += '"';
    std::size_t at = 0;
    while (at < value.size()) {
        const text::CodePoint code = text::decode_utf8(value, at);
        if (code.length == 0) {
            append_hex(out, static_cast<unsigned char>(value[at]), "\\x", 2);
            // Moving on by a single byte lets decoding resume at the next one, which may start a
            // valid character.
            ++at;
            continue;
        }
        const char32_t c = code.value;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (printable(c)) {
            out.append(value.substr(at, code.length));
        } else {
            switch (c) {
                case '\a': out += "\\a"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '\v': out += "\\v"; break;
                default:
                    if (c < 0x20 || c == 0x7F) {
                        append_hex(out, c, "\\x", 2);
                    } else if (c < 0x10000) {
                        append_hex(out, c, "\\u", 4);
                    } else {
                        append_hex(out, c, "\\U", 8);
                    }
            }
        }
        at += code.length;
    }
    out += '"';
}

}  // namespace velq::sql::convert::detail
