#pragma once

#include <string>

namespace velq::sql::convert {

// Shortest round-trip digits; plain notation for decimal exponents -4..5, else
// exponent form with at least two exponent digits (1e+06, 1.5e-06); NaN, +Inf, -Inf.
std::string float_text(double value);

}  // namespace velq::sql::convert
