#pragma once
// Cutting a text into the pieces between separators ("a&b", "k1,k2", "/a/b").

#include <string_view>
#include <type_traits>

namespace velq::text {

// Calls visit(piece) for each piece of `text` cut at every `separator`, in text
// order, empty pieces included: an empty text is one empty piece, "a,"
// is "a" and "". A visit that returns a bool stops the walk by returning false.
template <class Visit>
constexpr void for_each_piece(std::string_view text, char separator, Visit&& visit) {
    while (true) {
        const std::size_t at = text.find(separator);
        const std::string_view piece = text.substr(0, at);
        if constexpr (std::is_same_v<std::invoke_result_t<Visit&, std::string_view>, bool>) {
            if (!visit(piece)) return;
        } else {
            visit(piece);
        }
        if (at == std::string_view::npos) return;
        text.remove_prefix(at + 1);
    }
}

}  // namespace velq::text
