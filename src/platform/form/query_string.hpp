#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/form/values.hpp"

namespace velq::form {

struct Decoded {
    Values values;
    bool had_semicolon = false;  // some piece held ";" and was skipped
};

// Splits at "&", skips empty pieces and pieces holding ";", splits at the first
// "=", decodes "+" and "%XX"; a piece with a bad "%" is skipped whole.
Decoded decode_query(std::string_view text);

// One name or value of a query string: "+" is a blank and "%XX" a byte; empty when
// a "%" is not followed by two hex digits.
std::optional<std::string> unescape(std::string_view text);

}  // namespace velq::form
