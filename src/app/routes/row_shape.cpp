/*
 * Works out which column feeds each key of a row object by sorting column positions by name and
 * folding equal names into one key.
 */
#include "app/routes/row_shape.hpp"

#include <algorithm>
#include <numeric>

namespace velq::routes {

RowShape row_shape(const std::vector<sql::Column>& columns) {
    std::vector<std::size_t> order(columns.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return columns[a].name < columns[b].name; });
    RowShape shape;
    for (std::size_t column : order) {
        // Columns id, name, id sort to positions 0, 2, 1: keys become id, name, source 2, 1 and
        // hidden 0.
        if (!shape.keys.empty() && shape.keys.back() == columns[column].name) {
            // Stable order: the later column comes last.
            shape.hidden.push_back(shape.source.back());
            shape.source.back() = column;
            continue;
        }
        shape.keys.push_back(columns[column].name);
        shape.source.push_back(column);
    }
    // Hidden columns were gathered in name order; sorting puts them back in column order.
    std::sort(shape.hidden.begin(), shape.hidden.end());
    return shape;
}

}  // namespace velq::routes
