#pragma once

#include <memory>
#include <vector>

#include "platform/sql/driver.hpp"
#include "platform/sql/pool.hpp"

namespace velq::sql {

// An open result set together with the connection that carries it.
class Rows {
public:
    Rows(Lease lease, std::unique_ptr<ResultSet> result);
    Rows(Rows&&) noexcept = default;
    Rows& operator=(Rows&&) = delete;  // would hand the connection back before closing the result
    ~Rows();

    const std::vector<Column>& columns() const { return result_->columns(); }
    bool next() { return result_->next(); }
    std::vector<Value>& row() { return result_->row(); }
    // For reading cell by cell (ResultSet::advance and read).
    ResultSet& result() { return *result_; }
    const ResultSet& result() const { return *result_; }
    const MaybeError& error() const { return result_->error(); }
    // Ends the quick try the rows were opened in (Database::try_query_now), before
    // they are read further where waiting is allowed.
    void end_quick_try() { lease_->end_quick_try(); }

private:
    Lease lease_;
    std::unique_ptr<ResultSet> result_;  // declared last: closed before the lease gives its connection back
};

}  // namespace velq::sql
