#pragma once
// A value quoted for a conversion error message: in double quotes, quotes and
// backslashes escaped, control and invisible characters and bytes that are not
// UTF-8 written as escapes (\n, \x00, \u200b, \U000e0001), printable characters kept.

#include <string>
#include <string_view>

namespace velq::sql::convert::detail {

// Appends `value`, quoted, to `out`.
void append_quoted(std::string& out, std::string_view value);

}  // namespace velq::sql::convert::detail
