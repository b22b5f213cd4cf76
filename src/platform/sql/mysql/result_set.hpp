#pragma once

#include <mysql.h>

#include <vector>

#include "platform/sql/driver.hpp"
#include "platform/sql/mysql/columns.hpp"
#include "platform/sql/mysql/handles.hpp"
#include "platform/sql/mysql/results.hpp"

namespace velq::sql::mysql {

// A result streamed row by row from the connection (mysql_use_result). Once its
// rows are read, the results of the later statements of the text are read too,
// and the first of them to fail is the error. The connection must outlive it;
// closing drains the rest of the rows and any further results, so the connection
// is idle again.
class MysqlResultSet final : public ResultSet {
public:
    // result may be null for a statement that produced no result set.
    MysqlResultSet(MYSQL* mysql, ResultHandle result);
    ~MysqlResultSet() override;
    MysqlResultSet(const MysqlResultSet&) = delete;
    MysqlResultSet& operator=(const MysqlResultSet&) = delete;

    const std::vector<Column>& columns() const override { return columns_; }
    bool next() override;
    std::vector<Value>& row() override { return row_; }
    const MaybeError& error() const override { return error_; }

private:
    MYSQL* mysql_;
    ResultHandle result_;
    std::vector<Column> columns_;
    std::vector<ValueKind> kinds_;
    std::vector<Value> row_;
    MaybeError error_;
    bool done_ = false;
};

}  // namespace velq::sql::mysql
