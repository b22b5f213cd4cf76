#include "platform/sql/cell_result_set.hpp"

#include <utility>

#include "platform/sql/convert/value_cells.hpp"

namespace velq::sql {

bool CellResultSet::next() {
    // After an unreadable cell the rest of the rows stay unread.
    if (error_ || !advance()) return false;
    values_.resize(columns().size());
    for (std::size_t column = 0; column < values_.size(); ++column) {
        convert::ValueCell cell(values_[column]);
        read(column, cell);
        if (cell.failure()) {
            error_ = Error{*cell.failure()};
            return false;
        }
    }
    return true;
}

}  // namespace velq::sql
