#include "app/middleware/authentication.hpp"
#include "platform/text/utf8.hpp"

namespace velq::middleware {
namespace {

bool is_unicode_space(char32_t c) {
    switch (c) {
        case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// Sequences are read by their shape alone, as they always have been here: an
// overlong form of a blank (0xC0 0xA0) counts as that blank; bytes that start no
// sequence are never white space.
text::CodePoint code_point_at(std::string_view value, std::size_t at) {
    return text::decode_utf8_by_shape(value, at);
}

// Length of the white space at the end of `value`.
std::size_t trailing_space(std::string_view value) {
    std::size_t end = value.size();
    while (end > 0) {
        std::size_t start = end - 1;
        while (start > 0 && end - start < 4 && text::is_continuation(static_cast<unsigned char>(value[start]))) --start;
        const text::CodePoint code = code_point_at(value, start);
        if (code.length != end - start || !is_unicode_space(code.value)) break;
        end = start;
    }
    return value.size() - end;
}

std::string_view trim_space(std::string_view value) {
    std::size_t begin = 0;
    while (begin < value.size()) {
        const text::CodePoint code = code_point_at(value, begin);
        if (code.length == 0 || !is_unicode_space(code.value)) break;
        begin += code.length;
    }
    value.remove_prefix(begin);
    value.remove_suffix(trailing_space(value));
    return value;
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
