#pragma once
// Values bound to a statement's placeholders, in order. They reach the database
// as values of their own (never as part of the statement text).

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/sql/value.hpp"

namespace velq::sql {

// Null, a 64-bit integer, a double, a boolean or a text.
using Param = std::variant<Null, std::int64_t, double, bool, std::string>;
using Params = std::vector<Param>;

}  // namespace velq::sql
