#pragma once
// The database text of the SQLite layer: a file name or "file:" URI, optionally
// followed by "?" and options of this layer (URL query form).

#include <string>
#include <string_view>
#include <vector>

#include "platform/sql/error.hpp"

namespace velq::sql::sqlite {

struct OpenTarget {
    std::string filename;              // what the engine opens
    std::vector<std::string> pragmas;  // "PRAGMA <value>" for each _pragma, in order
};

// Fails on a malformed percent escape in the options and on a _pragma value that
// is not a pragma call (is_pragma_call).
Result<OpenTarget> parse_database_text(std::string_view text);

// NAME(VALUE): NAME of ASCII letters, digits and "_", not starting with a digit;
// VALUE not empty and without ";" or NUL, so "PRAGMA " + text is one statement.
bool is_pragma_call(std::string_view text);

}  // namespace velq::sql::sqlite
