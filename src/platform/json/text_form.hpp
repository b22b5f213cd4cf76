#pragma once
// The plain text form of a data map used in debug log lines:
// map[key:value key:value], lists as [a b], texts bare.

#include <string>

#include "platform/json/value.hpp"

namespace velq::json {

std::string to_text_form(const Value& value);

}  // namespace velq::json
