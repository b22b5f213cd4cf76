#include "platform/sql/convert/value_cells.hpp"
#include "platform/sql/driver.hpp"

namespace velq::sql {

// A result set that only reads values hands out the current row's.
void ResultSet::read(std::size_t column, CellSink& out) { convert::send(row()[column], out); }

}  // namespace velq::sql
