#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/sql/driver.hpp"

namespace velq::routes {

// The keys of every row object of a result, settled once per query: each column
// name once, in byte order, taken from its rightmost column (a later column of
// the same name wins).
struct RowShape {
    std::vector<std::string> keys;
    std::vector<std::size_t> source;  // the column each key takes its value from
    std::vector<std::size_t> hidden;  // the columns whose name a later column took over
};

RowShape row_shape(const std::vector<sql::Column>& columns);

}  // namespace velq::routes
