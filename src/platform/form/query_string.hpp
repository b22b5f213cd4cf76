#pragma once
// Query strings and URL-encoded bodies: pieces split at "&", each a name and a value
// split at the first "=", with "+" for a blank and "%XX" for a byte.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/form/values.hpp"
#include "platform/text/percent.hpp"
#include "platform/text/pieces.hpp"

namespace velq::form {

// A text with more pieces than this counts as having none, as hardened HTTP stacks
// do: parsing millions of tiny parameters costs far more than the bytes that carry them.
inline constexpr std::size_t parameter_limit = 10'000;

// One usable piece, still escaped: not empty, no ";", every "%" followed by two hex digits.
struct EscapedPair {
    std::string_view name;
    std::string_view value;
};

// Whether the text has more pieces than parameter_limit.
bool over_parameter_limit(std::string_view text);

// Calls visit(pair) for each usable piece in text order until it returns false.
// Visits nothing when the text is over the parameter limit.
template <class Visit>
void for_each_query_pair(std::string_view text, Visit&& visit);

// Whether an escaped name or value decodes to exactly `plain` (no allocation).
inline bool unescaped_equals(std::string_view escaped, std::string_view plain) {
    return text::percent_decodes_to(escaped, plain, text::Plus::blank);
}

// The first value of `name`, decoded; empty when the name has none.
std::optional<std::string> first_query_value(std::string_view text, std::string_view name);

struct Decoded {
    Values values;
    bool had_semicolon = false;  // some piece held ";" and was skipped
};

// Every value, decoded, in text order.
Decoded decode_query(std::string_view text);

// One name or value of a query string: "+" is a blank and "%XX" a byte; empty when
// a "%" is not followed by two hex digits.
inline std::optional<std::string> unescape(std::string_view escaped) {
    return text::percent_decode(escaped, text::Plus::blank);
}

// ---- implementation ----

template <class Visit>
void for_each_query_pair(std::string_view query, Visit&& visit) {
    if (over_parameter_limit(query)) return;
    text::for_each_piece(query, '&', [&](std::string_view piece) {
        if (piece.empty() || piece.find(';') != std::string_view::npos) return true;
        const std::size_t eq = piece.find('=');
        EscapedPair pair{piece.substr(0, eq), eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1)};
        if (!text::has_valid_escapes(pair.name) || !text::has_valid_escapes(pair.value)) return true;
        return static_cast<bool>(visit(pair));
    });
}

}  // namespace velq::form
