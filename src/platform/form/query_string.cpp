/*
 * Decides which pieces of a query string are usable and stores them as offsets. The QueryPieces
 * constructor records what usable_pair() lets through, and first_value() compares names in escaped
 * form, decoding only the value it returns.
 */
#include "platform/form/query_string.hpp"

#include <algorithm>

namespace velq::form {

bool over_parameter_limit(std::string_view text) {
    if (text.size() < parameter_limit) return false;  // too short to hold that many "&"
    // Pieces number one more than the "&" signs: 9,999 signs make 10,000 pieces and pass, 10,000
    // signs are over the limit.
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '&')) >= parameter_limit;
}

std::optional<EscapedPair> usable_pair(std::string_view piece) {
    if (piece.empty() || piece.find(';') != std::string_view::npos) return std::nullopt;
    const std::size_t eq = piece.find('=');
    // Only the first "=" splits, so "a=b=c" has the value "b=c"; "a" and "a=" both get an empty
    // value.
    EscapedPair pair{piece.substr(0, eq), eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1)};
    if (!text::has_valid_escapes(pair.name) || !text::has_valid_escapes(pair.value)) return std::nullopt;
    return pair;
}

// Query strings come from a request head, far below 4 GiB, so offsets fit 32 bits.
QueryPieces::QueryPieces(std::string_view query) {
    had_semicolon_ = query.find(';') != std::string_view::npos;
    for_each_query_pair(query, [&](const EscapedPair& pair) {
        // The name is a view into `query`, so subtracting pointers gives its offset: in "a=1&b=2"
        // the second piece becomes {4, 1, 1}.
        pieces_.push_back(Piece{static_cast<std::uint32_t>(pair.name.data() - query.data()),
                                static_cast<std::uint32_t>(pair.name.size()),
                                static_cast<std::uint32_t>(pair.value.size())});
        return true;
    });
}

std::optional<std::string> QueryPieces::first_value(std::string_view query, std::string_view name) const {
    std::optional<std::string> found;
    for_each(query, [&](const EscapedPair& pair) {
        if (!unescaped_equals(pair.name, name)) return true;
        found = unescape(pair.value);
        return false;
    });
    return found;
}

std::size_t QueryPieces::memory() const {
    return pieces_.capacity() > kept_inline ? pieces_.capacity() * sizeof(Piece) : 0;
}

}  // namespace velq::form
