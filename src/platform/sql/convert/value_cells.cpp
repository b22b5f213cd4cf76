/*
 * Hands a stored value to a sink by making exactly one call, chosen at compile time for each type
 * the variant can hold.
 */
#include "platform/sql/convert/value_cells.hpp"

#include <type_traits>
#include <variant>

namespace velq::sql::convert {

void send(const Value& value, CellSink& out) {
    std::visit(
        [&out](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Null>) {
                out.null();
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                out.integer(v);
            } else if constexpr (std::is_same_v<T, std::uint64_t>) {
                out.unsigned_integer(v);
            } else if constexpr (std::is_same_v<T, double>) {
                out.real(v);
            } else if constexpr (std::is_same_v<T, bool>) {
                out.boolean(v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                out.text(v);
            } else if constexpr (std::is_same_v<T, Bytes>) {
                // Unwrapped to plain characters; only the choice of bytes() over text() still
                // tells the sink which kind it was.
                out.bytes(v.data);
            } else {
                // A new alternative in Value stops compilation here instead of being taken for a
                // time.
                static_assert(std::is_same_v<T, TimePoint>);
                out.time(v);
            }
        },
        value);
}

}  // namespace velq::sql::convert
