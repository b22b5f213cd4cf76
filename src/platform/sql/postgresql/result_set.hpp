#pragma once

#include <string>
#include <vector>

#include "platform/sql/cell_result_set.hpp"
#include "platform/sql/postgresql/handles.hpp"
#include "platform/sql/postgresql/values.hpp"

namespace velq::sql::postgresql {

// A complete result that libpq has already received; cells are read from it as
// the caller asks for them.
class PgResultSet final : public CellResultSet {
public:
    // later_failure: a statement after this result's failed; error() tells once
    // every row is read.
    explicit PgResultSet(ResultHandle result, MaybeError later_failure = {});

    const std::vector<Column>& columns() const override { return columns_; }
    bool advance() override;
    void read(std::size_t column, CellSink& out) override;

private:
    ResultHandle result_;
    std::vector<Column> columns_;
    std::vector<TextReader> readers_;  // one per column, from its type
    std::string scratch_;              // decoded bytes of the cell being read
    int row_ = -1;
    int row_count_ = 0;
    MaybeError later_failure_;
};

}  // namespace velq::sql::postgresql
