#include "platform/sql/sqlite/database_text.hpp"

#include <optional>

namespace velq::sql::sqlite {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Query-string decoding: "%XX" escapes and "+" for a blank.
std::optional<std::string> url_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            if (text.size() - i < 3) return std::nullopt;
            const int high = hex_digit(text[i + 1]);
            const int low = hex_digit(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

Result<OpenTarget> parse_database_text(std::string_view text) {
    OpenTarget target;
    const std::size_t question = text.find('?');
    const bool uri = text.starts_with("file:");
    // The engine reads a URI's query itself and ignores parameters it does not know.
    target.filename = std::string(uri ? text : text.substr(0, question));
    if (question == std::string_view::npos) return target;

    std::string_view options = text.substr(question + 1);
    while (!options.empty()) {
        const std::size_t amp = options.find('&');
        const std::string_view item = options.substr(0, amp);
        options = amp == std::string_view::npos ? std::string_view{} : options.substr(amp + 1);
        if (item.empty()) continue;

        const std::size_t eq = item.find('=');
        const std::optional<std::string> key = url_decode(item.substr(0, eq));
        const std::optional<std::string> value =
            url_decode(eq == std::string_view::npos ? std::string_view{} : item.substr(eq + 1));
        if (!key || !value) {
            return Error{"invalid escape in database option \"" + std::string(item) + "\""};
        }
        if (*key == "_pragma") target.pragmas.push_back("PRAGMA " + *value);
    }
    return target;
}

}  // namespace velq::sql::sqlite
