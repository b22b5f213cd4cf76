#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/sql/driver.hpp"
#include "platform/sql/sqlite/handles.hpp"
#include "platform/sql/sqlite/statement_cache.hpp"

namespace velq::sql::sqlite {

// The rows of one prepared statement. The statement has already been stepped
// once, so that a statement failing at once is reported by the query itself.
class SqliteResultSet : public ResultSet {
public:
    // stmt may be empty (a text without any statement): no columns, no rows.
    SqliteResultSet(sqlite3* db, StmtHandle stmt, bool has_first_row);
    // The same; a statement that ends without error goes back to `cache` for `text`.
    SqliteResultSet(sqlite3* db, StmtHandle stmt, bool has_first_row, std::weak_ptr<StatementCache> cache,
                    std::string text);
    ~SqliteResultSet() override;
    SqliteResultSet(const SqliteResultSet&) = delete;
    SqliteResultSet& operator=(const SqliteResultSet&) = delete;

    const std::vector<Column>& columns() const override { return columns_; }
    bool next() override;
    std::vector<Value>& row() override { return row_; }
    const Status& error() const override { return error_; }

private:
    void read_row();

    sqlite3* db_;
    StmtHandle stmt_;
    std::vector<Column> columns_;
    std::vector<bool> date_columns_;  // text in these may be read as a point in time
    std::vector<Value> row_;
    Status error_;
    bool first_row_pending_;
    bool finished_;
    std::weak_ptr<StatementCache> cache_;  // gone when the connection is
    std::string text_;
};

}  // namespace velq::sql::sqlite
