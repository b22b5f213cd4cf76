#pragma once
// Turning the typed values of the clients into the three holders of a row:
// text, boolean and 64-bit integer, chosen per column by its type name.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "platform/sql/value.hpp"

namespace velq::sql::convert {

enum class Holder { text, boolean, integer };

// "BOOL" -> boolean, "INT4" -> integer, any other name (the empty one too) -> text.
Holder holder_for(std::string_view type_name);

using Cell = std::variant<std::string, std::int64_t, bool>;

struct Scanned {
    bool ok = true;
    Cell cell;            // NULL gives the holder's zero ("", 0, false)
    std::string error;    // the conversion's own message when !ok
};

// The cell of a stored value, converted as a reply's column converter
// (holder_cells.hpp) would write it.
Scanned scan(Holder holder, const Value& value);

// The text form of any value (the text holder never fails).
std::string to_text(const Value& value);

// "sql: Scan error on column index <index>, name <quoted name>: <cause>", byte for
// byte as clients have always received it.
std::string scan_error(std::size_t index, std::string_view column_name, std::string_view cause);

}  // namespace velq::sql::convert
