// Float text must read back as the same double, in its shortest digits (the
// standard library's), and follow the plain/exponent rule; a client's text that
// is_float_text passes on must be what reading and writing it gives.
// Eight input bytes are taken as the bits of a double; any other input is
// read as decimal text first, which reaches the round numbers more often.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/sql/convert/float_text.hpp"
#include "support/float_digits.hpp"

namespace {

double input_double(const std::uint8_t* data, std::size_t size) {
    if (size == sizeof(double)) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, data, sizeof bits);
        return std::bit_cast<double>(bits);
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    return std::strtod(text.c_str(), nullptr);
}

// Decimal exponent of the first significant digit of a plain text such as
// "-0.00012" or "123.5"; also rejects stray zeros and a bare ".".
bool plain_exponent(std::string_view text, int& exponent) {
    if (!text.empty() && text[0] == '-') text.remove_prefix(1);
    const auto dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    if (whole.empty() || (whole.size() > 1 && whole[0] == '0')) return false;
    if (dot != std::string_view::npos) {
        const std::string_view fraction = text.substr(dot + 1);
        if (fraction.empty() || fraction.back() == '0') return false;
    }
    if (whole != "0") {
        exponent = static_cast<int>(whole.size()) - 1;
        return true;
    }
    const auto first = text.find_first_not_of('0', dot + 1);
    exponent = -static_cast<int>(first - dot);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const double value = input_double(data, size);
    const std::string text = velq::sql::convert::float_text(value);
    if (std::isnan(value)) {
        if (text != "NaN") std::abort();
        return 0;
    }
    if (std::isinf(value)) {
        if (text != (value > 0 ? "+Inf" : "-Inf")) std::abort();
        return 0;
    }

    char* end = nullptr;
    const double back = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) std::abort();
    if (std::bit_cast<std::uint64_t>(back) != std::bit_cast<std::uint64_t>(value)) std::abort();
    if (velq::test::significant_digits(text) != velq::test::shortest_digits(value)) std::abort();

    const auto e_at = text.find('e');
    if (velq::sql::convert::is_float_text(text, true) != (e_at == std::string::npos)) std::abort();
    if (size != sizeof(double)) {
        const std::string_view given(reinterpret_cast<const char*>(data), size);
        if (velq::sql::convert::is_float_text(given, false) && text != given) std::abort();
    }
    if (value == 0.0) {
        if (text != (std::signbit(value) ? "-0" : "0")) std::abort();
    } else if (e_at == std::string::npos) {
        int e = 0;
        if (!plain_exponent(text, e) || e < -4 || e > 5) std::abort();
    } else {
        const int e = std::atoi(text.c_str() + e_at + 1);
        if (e >= -4 && e <= 5) std::abort();
        if (text[e_at + 1] != '+' && text[e_at + 1] != '-') std::abort();
        if (text.size() - e_at - 2 < 2) std::abort();
    }
    return 0;
}
