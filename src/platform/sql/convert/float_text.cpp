#include "platform/sql/convert/float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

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
    // A whole number below a million is written as its digits, which is what the
    // shortest form below gives too, for a fraction of the cost. (Negative zero
    // keeps its sign there.)
    if (std::fabs(value) < 1e6 && std::trunc(value) == value && !(value == 0 && std::signbit(value))) {
        out.grow_to(std::to_chars(out.tail(), out.limit(), static_cast<std::int64_t>(value)).ptr);
        return out;
    }

    // Scientific form gives the shortest round-trip digits and the exponent of
    // the first one; it is also already the exponent layout we want ("1e+06").
    char sci[32];
    const auto result = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    const std::string_view text(sci, static_cast<std::size_t>(result.ptr - sci));

    const std::size_t e_at = text.find('e');
    int exponent = 0;
    for (std::size_t i = e_at + 2; i < text.size(); ++i) exponent = exponent * 10 + (text[i] - '0');
    if (text[e_at + 1] == '-') exponent = -exponent;
    if (exponent < -4 || exponent > 5) {
        out.append(text);
        return out;
    }

    std::size_t pos = 0;
    if (text[0] == '-') {
        out.push('-');
        pos = 1;
    }
    char digits[20];
    std::size_t count = 0;
    for (; pos < e_at; ++pos) {
        if (text[pos] != '.') digits[count++] = text[pos];
    }
    const std::string_view all(digits, count);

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
