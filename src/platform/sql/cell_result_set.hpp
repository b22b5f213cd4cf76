#pragma once

#include <vector>

#include "platform/sql/driver.hpp"

namespace velq::sql {

// The base of the drivers' result sets, which move through rows (advance) and hand
// cells straight from their client to a sink (read): next() and row() make values
// of those same reads.
class CellResultSet : public ResultSet {
public:
    bool next() final;
    std::vector<Value>& row() final { return values_; }
    const MaybeError& error() const final { return error_; }

protected:
    MaybeError error_;  // set by the driver when advance() stops early

private:
    std::vector<Value> values_;
};

}  // namespace velq::sql
