#include "platform/sql/convert/float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include <fmt/format.h>

#include "platform/sql/convert/short_text.hpp"

namespace velq::sql::convert {
namespace detail {

FloatChars float_chars(double value) noexcept {
    FloatChars out;
    if (std::isnan(value)) {
        out.append("NaN");
        return out;
    }
    if (std::isinf(value)) {
        out.append(value > 0 ? "+Inf" : "-Inf");
        return out;
    }
    if (value == 0) {
        out.append(std::signbit(value) ? "-0" : "0");
        return out;
    }
    // A whole number below a million is written as its digits, which is what the
    // shortest form below gives too, for a fraction of the cost.
    if (std::fabs(value) < 1e6 && std::trunc(value) == value) {
        out.grow_to(std::to_chars(out.tail(), out.limit(), static_cast<std::int64_t>(value)).ptr);
        return out;
    }

    // The shortest digits that read back as the value, and the power of ten of
    // the last one (Dragonbox, from fmt; its own layouts differ from ours).
    const auto decimal = fmt::detail::dragonbox::to_decimal(std::fabs(value));
    char digits[20];
    const char* digits_end = std::to_chars(digits, digits + sizeof digits, decimal.significand).ptr;
    const auto count = static_cast<std::size_t>(digits_end - digits);
    const std::string_view all(digits, count);
    // The power of ten of the first digit.
    const int exponent = decimal.exponent + static_cast<int>(count) - 1;

    if (std::signbit(value)) out.push('-');
    if (exponent < -4 || exponent > 5) {
        // "1e+06", "1.5e-06": at least two exponent digits.
        out.push(digits[0]);
        if (count > 1) {
            out.push('.');
            out.append(all.substr(1));
        }
        out.push('e');
        out.push(exponent < 0 ? '-' : '+');
        const int magnitude = exponent < 0 ? -exponent : exponent;
        if (magnitude < 10) out.push('0');
        out.grow_to(std::to_chars(out.tail(), out.limit(), magnitude).ptr);
        return out;
    }
    if (exponent < 0) {
        out.append("0.");
        for (int i = -1; i > exponent; --i) out.push('0');
        out.append(all);
        return out;
    }
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    if (count <= whole) {
        out.append(all);
        for (std::size_t i = count; i < whole; ++i) out.push('0');
    } else {
        out.append(all.substr(0, whole));
        out.push('.');
        out.append(all.substr(whole));
    }
    return out;
}

}  // namespace detail

std::string float_text(double value) {
    return std::string(detail::float_chars(value).view());
}

}  // namespace velq::sql::convert
