#pragma once
// Query strings and URL-encoded bodies: pieces split at "&", each a name and a value
// split at the first "=", with "+" for a blank and "%XX" for a byte.

#include <boost/container/small_vector.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// The name and value of a piece, or nothing when the piece is not usable.
std::optional<EscapedPair> usable_pair(std::string_view piece);

// Calls visit(pair) for each usable piece in text order until it returns false.
// Visits nothing when the text is over the parameter limit.
template <class Visit>
void for_each_query_pair(std::string_view text, Visit&& visit) {
    if (over_parameter_limit(text)) return;
    text::for_each_piece(text, '&', [&](std::string_view piece) {
        const std::optional<EscapedPair> pair = usable_pair(piece);
        return !pair || static_cast<bool>(visit(*pair));
    });
}

// Whether an escaped name or value decodes to exactly `plain` (no allocation).
inline bool unescaped_equals(std::string_view escaped, std::string_view plain) {
    return text::percent_decodes_to(escaped, plain, text::Plus::blank);
}

// One name or value of a query string: "+" is a blank and "%XX" a byte; empty when
// a "%" is not followed by two hex digits.
inline std::optional<std::string> unescape(std::string_view escaped) {
    return text::percent_decode(escaped, text::Plus::blank);
}

// The usable pieces of one query string, found in a single scan and kept as
// offsets into it, never as decoded copies: later lookups skip the splitting and
// checking. A text over the parameter limit has none, so the offsets never take
// more than 12 bytes for each of at most parameter_limit pieces.
class QueryPieces {
public:
    QueryPieces() = default;
    explicit QueryPieces(std::string_view query);

    // Calls visit(pair) for each usable piece of `query`, the text the pieces were
    // found in, in text order until it returns false.
    template <class Visit>
    void for_each(std::string_view query, Visit&& visit) const {
        for (const Piece& piece : pieces_)
            if (!visit(pair_of(query, piece))) return;
    }
    // The first value of `name` in `query`, decoded; empty when the name has none.
    std::optional<std::string> first_value(std::string_view query, std::string_view name) const;
    std::size_t size() const { return pieces_.size(); }
    // Whether the text held a ";" anywhere (a piece with one is not usable).
    bool had_semicolon() const { return had_semicolon_; }
    // Bytes allocated beyond the object itself.
    std::size_t memory() const;

private:
    struct Piece {
        std::uint32_t at;  // where the name starts; the value follows it and one "="
        std::uint32_t name_size;
        std::uint32_t value_size;
    };
    static constexpr std::size_t kept_inline = 4;  // most query strings have fewer pieces

    static EscapedPair pair_of(std::string_view query, const Piece& piece) {
        return {query.substr(piece.at, piece.name_size),
                piece.value_size == 0 ? std::string_view{}
                                      : query.substr(piece.at + piece.name_size + 1, piece.value_size)};
    }

    boost::container::small_vector<Piece, kept_inline> pieces_;
    bool had_semicolon_ = false;
};

}  // namespace velq::form
