/*
 * Gives a value's text as a view, by pointing at the string inside the value or by formatting into
 * the object's own buffer. The constructor picks one of the two by the stored type, and view()
 * then prefers the borrowed string whenever that pointer is set.
 */
#include "platform/sql/convert/text_form.hpp"

#include <charconv>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <variant>

namespace velq::sql::convert::detail {

TextForm::TextForm(const Value& value) noexcept {
    std::visit(
        [this](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                borrowed_ = &v;
            } else if constexpr (std::is_same_v<T, Bytes>) {
                borrowed_ = &v.data;
            } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t>) {
                // The buffer is sized for times, far more than the 20 characters an integer can
                // need, so the result's error code is not examined.
                own_.grow_to(std::to_chars(own_.tail(), own_.limit(), v).ptr);
            } else if constexpr (std::is_same_v<T, double>) {
                own_.append(float_chars(v).view());
            } else if constexpr (std::is_same_v<T, bool>) {
                own_.append(v ? "true" : "false");
            } else if constexpr (std::is_same_v<T, TimePoint>) {
                own_ = time_chars(v);
            }
            // Null: the empty text.
        },
        value);
}

std::string_view kind_name(const Value& value) noexcept {
    // Kept byte for byte: clients see these names in conversion failures.
    static constexpr std::string_view names[] = {
        "nil", "int64", "uint64", "float64", "bool", "string", "[]uint8", "time.Time",
    };
    // Names are looked up by position in the variant. This checks their number only; their order
    // must follow the alternatives of Value by hand.
    static_assert(std::size(names) == std::variant_size_v<Value>);
    return names[value.index()];
}

}  // namespace velq::sql::convert::detail
