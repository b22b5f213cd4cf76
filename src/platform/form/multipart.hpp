#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/form/values.hpp"

namespace velq::form {

// Value parts may take this many bytes in all: 32 MiB of memory allowance plus 10 MiB.
inline constexpr std::size_t multipart_value_limit = 44'040'192;

// The values of the form-data parts that have a non-empty name and no file name,
// in body order. Empty when the body is malformed or its values exceed `value_limit`.
std::optional<Values> parse_multipart(std::string_view body, std::string_view boundary,
                                      std::size_t value_limit = multipart_value_limit);

}  // namespace velq::form
