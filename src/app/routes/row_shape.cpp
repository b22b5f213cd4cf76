#include "app/routes/row_shape.hpp"

#include <algorithm>
#include <numeric>

namespace velq::routes {

RowShape row_shape(const std::vector<sql::Column>& columns) {
    std::vector<std::size_t> order(columns.size());
    std::iota(order.begin(), order.end(), 0);
    // Stable: of equal names the later column comes later. Most results have few
    // columns, where inserting each in place beats stable_sort and its buffer.
    const auto before = [&](std::size_t a, std::size_t b) { return columns[a].name < columns[b].name; };
    if (order.size() <= 32) {
        for (std::size_t i = 1; i < order.size(); ++i) {
            const std::size_t column = order[i];
            std::size_t at = i;
            for (; at > 0 && before(column, order[at - 1]); --at) order[at] = order[at - 1];
            order[at] = column;
        }
    } else {
        std::stable_sort(order.begin(), order.end(), before);
    }
    RowShape shape;
    shape.keys.reserve(columns.size());
    shape.source.reserve(columns.size());
    for (std::size_t column : order) {
        if (!shape.keys.empty() && shape.keys.back() == columns[column].name) {
            // Stable order: the later column comes last.
            shape.hidden.push_back(shape.source.back());
            shape.source.back() = column;
            continue;
        }
        shape.keys.push_back(columns[column].name);
        shape.source.push_back(column);
    }
    std::sort(shape.hidden.begin(), shape.hidden.end());
    return shape;
}

}  // namespace velq::routes
