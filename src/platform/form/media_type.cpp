/*
 * Turns a header value into a lower-case type and a list of parameters, giving up on the whole
 * value at the first malformed piece. parse_media_type() cuts the type off at the first ";" and
 * then works through a shrinking view, `rest`. The helpers take that view by reference and remove
 * what they consume, so each step starts where the one before it stopped.
 */
#include "platform/form/media_type.hpp"

#include <cstring>

#include "platform/text/ascii.hpp"
#include "platform/text/trim.hpp"

namespace velq::form {
namespace {

// Blanks and line ends around the pieces of a field value.
constexpr std::string_view space = " \t\r\n";

// Bytes from 0x7F up are refused along with controls and blanks. "*" passes, so a name like
// "filename*" is one token.
bool is_token_char(char c) {
    auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) return false;
    return std::strchr("()<>@,;:\\\"/[]?=", c) == nullptr;
}

void skip_space(std::string_view& text) { text = text::trim_front(text, space); }

// An empty result means `text` did not start with a token character; the view has then not moved.
std::string_view take_token(std::string_view& text) {
    std::size_t n = 0;
    while (n < text.size() && is_token_char(text[n])) ++n;
    std::string_view token = text.substr(0, n);
    text.remove_prefix(n);
    return token;
}

// A quoted-string after its opening quote has been seen at text[0].
std::optional<std::string> take_quoted(std::string_view& text) {
    std::string value;
    for (std::size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            text.remove_prefix(i + 1);
            return value;
        }
        if (c == '\r' || c == '\n') return std::nullopt;
        // The character after a backslash is taken literally, so an escaped quote does not end the
        // value: "a\"b" gives a"b.
        if (c == '\\' && i + 1 < text.size()) c = text[++i];
        value.push_back(c);
    }
    return std::nullopt;  // no closing quote
}

// "type" or "type/subtype", each a token.
bool valid_type(std::string_view type) {
    std::string_view rest = type;
    if (take_token(rest).empty()) return false;
    if (rest.empty()) return true;
    if (rest.front() != '/') return false;
    rest.remove_prefix(1);
    // Something left after the subtype, as in "a/b/c" or "a/b c", makes the type invalid.
    return !take_token(rest).empty() && rest.empty();
}

}  // namespace

// The comparison is exact, so `name` must be given in lower case. The pointer refers into
// `parameters` and is good only while that vector is unchanged.
const std::string* MediaType::parameter(std::string_view name) const {
    for (const auto& [key, value] : parameters)
        if (key == name) return &value;
    return nullptr;
}

std::optional<MediaType> parse_media_type(std::string_view header) {
    std::size_t semicolon = header.find(';');
    MediaType result;
    result.type = text::lowered(text::trim(header.substr(0, semicolon), space));
    if (!valid_type(result.type)) return std::nullopt;
    if (semicolon == std::string_view::npos) return result;

    // `rest` keeps the ";" it was cut at, because each round of the loop expects to start on one.
    std::string_view rest = header.substr(semicolon);
    while (true) {
        skip_space(rest);
        if (rest.empty()) break;
        if (rest.front() != ';') return std::nullopt;
        rest.remove_prefix(1);
        skip_space(rest);
        if (rest.empty()) break;  // a trailing ";" is harmless
        std::string name = text::lowered(take_token(rest));
        if (name.empty()) return std::nullopt;
        skip_space(rest);
        if (rest.empty() || rest.front() != '=') return std::nullopt;
        rest.remove_prefix(1);
        skip_space(rest);
        std::string value;
        if (!rest.empty() && rest.front() == '"') {
            auto quoted = take_quoted(rest);
            if (!quoted) return std::nullopt;
            value = std::move(*quoted);
        } else {
            value = std::string(take_token(rest));
            // An unquoted value must have at least one character, whereas name="" is accepted and
            // stored as an empty string.
            if (value.empty()) return std::nullopt;
        }
        // A repeated name is tolerated only when it repeats the same value.
        if (const std::string* earlier = result.parameter(name)) {
            if (*earlier != value) return std::nullopt;
            continue;
        }
        result.parameters.emplace_back(std::move(name), std::move(value));
    }
    return result;
}

}  // namespace velq::form
