#pragma once
// Double-quoted text in the manner of the conversion messages the access layer
// passes on: quotes and backslashes escaped, control characters and bytes that
// are not UTF-8 written as escapes, printable characters kept.

#include <string>
#include <string_view>

namespace velq::sql::convert::detail {

void append_quoted(std::string& out, std::string_view text);

}  // namespace velq::sql::convert::detail
