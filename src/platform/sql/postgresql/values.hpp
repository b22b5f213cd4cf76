#pragma once
// Turning the server's text output of a column into a typed value.

#include <optional>
#include <string_view>

#include "platform/sql/value.hpp"

namespace velq::sql::postgresql {

// Empty when the text is not what the server writes for that type (never for
// text-like types, which every value fits).
std::optional<Value> decode_value(unsigned int type_oid, std::string_view text);

}  // namespace velq::sql::postgresql
