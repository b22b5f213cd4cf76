#include <charconv>
#include <cstdint>

#include "platform/sql/convert/holders.hpp"
#include "platform/sql/convert/text_form.hpp"

namespace velq::sql::convert {

std::string to_text(const Value& value) {
    // Integers, doubles and times are most of what reaches here; they skip the general form.
    if (const auto* integer = std::get_if<std::int64_t>(&value)) {
        char digits[24];
        return std::string(digits, std::to_chars(digits, digits + sizeof digits, *integer).ptr);
    }
    if (const auto* number = std::get_if<double>(&value)) return std::string(detail::float_chars(*number).view());
    if (const auto* time = std::get_if<TimePoint>(&value)) return std::string(detail::time_chars(*time).view());
    return std::string(detail::TextForm(value).view());
}

}  // namespace velq::sql::convert
