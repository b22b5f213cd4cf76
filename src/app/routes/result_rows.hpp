#pragma once

#include <string>

#include "platform/json/byte_sink.hpp"
#include "platform/sql/driver.hpp"

namespace velq::routes {

// Writes the rows of a result to `sink` as a JSON list of objects, straight from
// the driver's current row: keys in byte order (see row_shape.hpp), each cell in
// the form of its column's holder. When `text_form` is given, the rows' plain text
// form for the debug log is appended to it too. Marks a boundary in the sink after
// every row.
//
// An error when a cell cannot be read or converted, or reading stopped early; what
// was written is then no reply.
sql::MaybeError write_rows(sql::ResultSet& result, json::ByteSink& sink, std::string* text_form);

}  // namespace velq::routes
