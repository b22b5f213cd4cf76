#pragma once
// Reading the server's text output of a column as a cell of its type.

#include <string>
#include <string_view>

#include "platform/sql/cell_sink.hpp"

namespace velq::sql::postgresql {

// How a column's text is read, chosen once from its type's OID.
enum class TextReader { boolean, integer, real, date, timestamp, timestamptz, time, timetz, bytea, text };

TextReader reader_for(unsigned int type_oid);

// Hands the value the text stands for to `out`. False, having called nothing, when
// the text is not what the server writes for the type (never for text-like types,
// which every value fits). `scratch` holds decoded bytes for the call.
bool read_text(TextReader reader, std::string_view text, std::string& scratch, CellSink& out);

}  // namespace velq::sql::postgresql
