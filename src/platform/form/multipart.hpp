#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace velq::form {

// Value parts may take this many bytes in all: 32 MiB of memory allowance plus 10 MiB.
inline constexpr std::size_t multipart_value_limit = 44'040'192;

using MultipartVisitor = std::function<void(std::string_view name, std::string_view value)>;

// Calls visit(name, value) for each form-data part that has a non-empty name and no
// file name, in body order; the value is a slice of the body. Visits nothing and
// returns false when the body is malformed, holds more than parameter_limit parts,
// or its values exceed `value_limit`.
bool for_each_multipart_value(std::string_view body, std::string_view boundary, const MultipartVisitor& visit,
                              std::size_t value_limit = multipart_value_limit);

}  // namespace velq::form
