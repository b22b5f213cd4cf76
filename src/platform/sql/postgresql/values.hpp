#pragma once
// Reading the server's text output of a column as a cell of its type.

#include <string>
#include <string_view>

#include "platform/sql/cell_sink.hpp"

namespace velq::sql::postgresql {

// How a column's text is read, chosen once from its type's OID. A float's text
// already in the service's own form is passed on as it is (convert::is_float_text).
// From PostgreSQL 12 on (`shortest_real`) that holds for texts of any length: the
// server writes the shortest round-trip digits (extra_float_digits above 0) or at
// most 15 (%g at 15 + extra_float_digits). Before, only texts of at most 15
// significant digits are passed on.
enum class TextReader { boolean, integer, real, shortest_real, date, timestamp, timestamptz, time, timetz, bytea, text };

TextReader reader_for(unsigned int type_oid, bool shortest_floats);

// Hands the value the text stands for to `out`. False, having called nothing, when
// the text is not what the server writes for the type (never for text-like types,
// which every value fits). `scratch` holds decoded bytes for the call.
bool read_text(TextReader reader, std::string_view text, std::string& scratch, CellSink& out);

}  // namespace velq::sql::postgresql
