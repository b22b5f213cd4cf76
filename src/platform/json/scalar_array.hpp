#pragma once
// Reading a JSON array of scalars (strings, numbers, true, false, null), as the
// values bound to a statement's placeholders arrive. Strict RFC 8259: no
// comments, no trailing commas, strings in well-formed UTF-8, nothing but
// blanks after the closing bracket.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velq::json {

struct Null {
    friend bool operator==(Null, Null) = default;
};

// A number without fraction or exponent that fits 64 bits is an integer; every
// other number a double.
using Scalar = std::variant<Null, std::int64_t, double, bool, std::string>;

struct ScalarArray {
    std::vector<Scalar> values;
    // Why the text is not an array of scalars, empty when it is; `error_at` is the
    // byte offset where reading stopped.
    std::string_view error;
    std::size_t error_at = 0;

    bool ok() const { return error.empty(); }
};

inline constexpr std::size_t max_scalar_array_size = 65535;

ScalarArray read_scalar_array(std::string_view text);

}  // namespace velq::json
