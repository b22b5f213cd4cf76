/*
 * Turns a request target into the path and query that routing works with. The query is cut off
 * first, then an absolute target loses its scheme and host, and what remains is percent-decoded.
 * Encoding the result again and comparing it with the path as sent decides which of the two forms
 * is returned.
 */
#include "platform/http/target.hpp"

#include "platform/text/hex.hpp"
#include "platform/text/percent.hpp"

namespace velq::http {
namespace {

// This set also decides which paths parse_target decodes: "!" is missing, so "/a!%20b" re-encodes
// as "/a%21%20b", differs and stays as sent.
bool keeps_in_path(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '-': case '_': case '.': case '~':
        case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=': case '@':
            return true;
        default:
            return false;
    }
}

bool is_scheme_char(char c, bool first) {
    bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return alpha;
    return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The path of an absolute target ("http://host/path"); empty for "http://host".
std::optional<std::string_view> absolute_path(std::string_view raw) {
    std::size_t colon = raw.find(':');
    // No scheme at all, as in "index" or an empty target, refuses the request.
    if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i)
        if (!is_scheme_char(raw[i], i == 0)) return std::nullopt;
    std::string_view rest = raw.substr(colon + 1);
    if (rest.substr(0, 2) != "//") return std::string_view{};  // opaque: no path
    rest.remove_prefix(2);
    std::size_t slash = rest.find('/');
    return slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
}

}  // namespace

std::string escape_path(std::string_view decoded) {
    std::string out;
    out.reserve(decoded.size());
    // Unsigned, so that bytes from 0x80 up give table indexes of 0 to 15, not negative ones.
    for (unsigned char c : decoded) {
        if (keeps_in_path(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(text::hex_upper[c >> 4]);
            out.push_back(text::hex_upper[c & 15]);
        }
    }
    return out;
}

std::optional<Target> parse_target(std::string_view method, std::string_view target) {
    if (target == "*") return Target{"*", ""};
    if (method == "CONNECT" && !target.starts_with('/')) return Target{"", ""};  // authority form

    Target result;
    std::string_view raw_path = target;
    if (std::size_t question = target.find('?'); question != std::string_view::npos) {
        raw_path = target.substr(0, question);
        result.query.assign(target.substr(question + 1));
    }
    if (!raw_path.starts_with('/')) {
        auto path = absolute_path(raw_path);
        if (!path) return std::nullopt;
        raw_path = *path;
    }
    auto decoded = text::percent_decode(raw_path, text::Plus::itself);
    if (!decoded) return std::nullopt;
    // "/a%20b" survives the round trip and becomes "/a b"; "/a%2Fb" would come back as "/a/b", so
    // it stays encoded and its slash separates nothing. Lowercase hex digits also fail the
    // comparison.
    if (escape_path(*decoded) == raw_path)
        result.path = std::move(*decoded);
    else
        result.path.assign(raw_path);
    return result;
}

}  // namespace velq::http
