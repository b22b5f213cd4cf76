#pragma once

#include <vector>

#include "platform/sql/driver.hpp"
#include "platform/sql/postgresql/handles.hpp"

namespace velq::sql::postgresql {

// A complete result that libpq has already received; rows are decoded one at a
// time as the caller advances.
class PgResultSet final : public ResultSet {
public:
    // later_failure: a statement after this result's failed; error() tells once
    // every row is read.
    explicit PgResultSet(ResultHandle result, MaybeError later_failure = {});

    const std::vector<Column>& columns() const override { return columns_; }
    bool next() override;
    std::vector<Value>& row() override { return row_; }
    const MaybeError& error() const override { return error_; }

private:
    ResultHandle result_;
    std::vector<Column> columns_;
    std::vector<unsigned int> type_oids_;
    std::vector<Value> row_;
    int next_row_ = 0;
    int row_count_ = 0;
    MaybeError later_failure_;
    MaybeError error_;
};

}  // namespace velq::sql::postgresql
