#include "platform/sql/rows.hpp"

#include <utility>

namespace velq::sql {

Rows::Rows(Lease lease, std::unique_ptr<ResultSet> result)
    : lease_(std::move(lease)), result_(std::move(result)) {}

Rows::~Rows() {
    // The result set must be closed while its connection is still ours.
    result_.reset();
}

}  // namespace velq::sql
