#include "platform/sql/convert/float_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <fmt/format.h>

#include "platform/sql/convert/short_text.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/digits.hpp"

namespace velq::sql::convert {
namespace detail {

namespace {

char* put(char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

char* put_zeros(char* at, std::size_t count) {
    std::memset(at, '0', count);
    return at + count;
}

constexpr double kMillion = 1e6;

// For a magnitude from 1e-4 to below a million that is the double nearest to a
// decimal of at most six places (12.5, 0.0001, 3.141593): that decimal, written
// plain, or nullptr. It is the shortest form too: no other decimal of fifteen
// digits or fewer reads as the same double. Far cheaper than the search below.
char* write_few_places(char* at, double magnitude) noexcept {
    // Any whole number near the product will do: the check says whether it is the one.
    const auto millionths = static_cast<std::uint64_t>(magnitude * kMillion + 0.5);
    if (static_cast<double>(millionths) / kMillion != magnitude) return nullptr;
    at = text::write_decimal(at, millionths / 1'000'000);
    auto places = static_cast<unsigned>(millionths % 1'000'000);
    if (places == 0) return at;
    int count = 6;
    while (places % 10 == 0) {
        places /= 10;
        --count;
    }
    *at++ = '.';
    for (int i = count - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + places % 10);
        places /= 10;
    }
    return at + count;
}

}  // namespace

char* write_float(char* at, double value) noexcept {
    if (std::isnan(value)) return put(at, "NaN");
    if (std::isinf(value)) return put(at, value > 0 ? "+Inf" : "-Inf");
    if (value == 0) return put(at, std::signbit(value) ? "-0" : "0");
    // A whole number below a million is written as its digits, which is what the
    // shortest form below gives too, for a fraction of the cost.
    const double magnitude = std::fabs(value);
    if (magnitude < kMillion && std::trunc(value) == value) {
        return text::write_decimal(at, static_cast<std::int64_t>(value));
    }
    if (std::signbit(value)) *at++ = '-';
    if (magnitude >= 1e-4 && magnitude < kMillion) {
        if (char* end = write_few_places(at, magnitude)) return end;
    }

    // The shortest digits that read back as the value, and the power of ten of
    // the last one (Dragonbox, from fmt; its own layouts differ from ours).
    const auto decimal = fmt::detail::dragonbox::to_decimal(magnitude);
    char digits[20];
    const char* digits_end = text::write_decimal(digits, static_cast<std::uint64_t>(decimal.significand));
    const auto count = static_cast<std::size_t>(digits_end - digits);
    const std::string_view all(digits, count);
    // The power of ten of the first digit.
    const int exponent = decimal.exponent + static_cast<int>(count) - 1;

    if (exponent < -4 || exponent > 5) {
        // "1e+06", "1.5e-06": at least two exponent digits.
        *at++ = digits[0];
        if (count > 1) {
            *at++ = '.';
            at = put(at, all.substr(1));
        }
        *at++ = 'e';
        *at++ = exponent < 0 ? '-' : '+';
        const int power = exponent < 0 ? -exponent : exponent;
        if (power < 10) *at++ = '0';
        return std::to_chars(at, at + 4, power).ptr;
    }
    if (exponent < 0) {
        at = put(at, "0.");
        at = put_zeros(at, static_cast<std::size_t>(-exponent - 1));
        return put(at, all);
    }
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    if (count <= whole) return put_zeros(put(at, all), whole - count);
    at = put(at, all.substr(0, whole));
    *at++ = '.';
    return put(at, all.substr(whole));
}

FloatChars float_chars(double value) noexcept {
    FloatChars out;
    out.grow_to(write_float(out.tail(), value));
    return out;
}

}  // namespace detail

std::string float_text(double value) {
    return std::string(detail::float_chars(value).view());
}

bool is_float_text(std::string_view text, bool shortest) {
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    const auto all_digits = [](std::string_view digits) { return std::all_of(digits.begin(), digits.end(), text::is_digit); };
    if (whole.empty() || !all_digits(whole) || !all_digits(fraction)) return false;
    if (point != std::string_view::npos && (fraction.empty() || fraction.back() == '0')) return false;
    std::size_t significant = 0;
    if (whole == "0") {
        const std::size_t zeros = fraction.find_first_not_of('0');
        // "0" alone, or a first digit of 1e-4 at the least.
        if (zeros == std::string_view::npos) return fraction.empty();
        if (zeros > 3) return false;
        significant = fraction.size() - zeros;
    } else {
        if (whole.front() == '0' || whole.size() > 6) return false;
        significant = whole.size() + fraction.size();
    }
    return shortest || significant <= 15;
}

}  // namespace velq::sql::convert
