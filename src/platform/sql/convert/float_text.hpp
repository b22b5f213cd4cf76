#pragma once

#include <string>
#include <string_view>

namespace velq::sql::convert {

// Shortest round-trip digits; plain notation for decimal exponents -4..5, else
// exponent form with at least two exponent digits (1e+06, 1.5e-06); NaN, +Inf, -Inf.
std::string float_text(double value);

// Whether `text`, a decimal a client read a double from, is already float_text of
// that double, so it can be passed on as it is: plain notation ([-]digits[.digits],
// no leading or trailing zero) with its first digit's power of ten in -4..5, and
// either at most 15 significant digits (such a decimal is the one shortest text of
// the double nearest to it) or `shortest`: the writer of the text gives every
// double its shortest round-trip digits.
bool is_float_text(std::string_view text, bool shortest);

}  // namespace velq::sql::convert
