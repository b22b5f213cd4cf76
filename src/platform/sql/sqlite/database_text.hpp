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

// Fails only on a malformed percent escape in the options.
Result<OpenTarget> parse_database_text(std::string_view text);

}  // namespace velq::sql::sqlite
