#pragma once
// Statements with bound parameters, through the client's prepared statements
// (the binary protocol). Result values are fetched as text, so they read
// exactly as the text protocol's (result_set.hpp) do.

#include <mysql.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/sql/cell_result_set.hpp"
#include "platform/sql/error.hpp"
#include "platform/sql/mysql/columns.hpp"
#include "platform/sql/mysql/handles.hpp"
#include "platform/sql/mysql/local_time.hpp"
#include "platform/sql/param.hpp"

namespace velq::sql::mysql {

// The statement's error text, as last_error gives the connection's.
std::string statement_error(MYSQL_STMT* stmt);
bool is_statement_connection_lost(MYSQL_STMT* stmt);

// Prepares `statement` (one statement), binds `params` to its placeholders in
// order and executes it. The handle then holds its result, if any.
Result<StmtHandle> run_prepared(MYSQL* mysql, std::string_view statement, const Params& params);

// The rows of an executed statement, fetched one at a time. It closes the
// statement, which reads and drops any rows left, so the connection is idle again.
class MysqlStatementResultSet final : public CellResultSet {
public:
    // `mysql` is the statement's connection, which must outlive it.
    MysqlStatementResultSet(MYSQL* mysql, StmtHandle stmt);
    ~MysqlStatementResultSet() override = default;
    MysqlStatementResultSet(const MysqlStatementResultSet&) = delete;
    MysqlStatementResultSet& operator=(const MysqlStatementResultSet&) = delete;

    const std::vector<Column>& columns() const override { return columns_; }
    bool advance() override;
    void read(std::size_t column, CellSink& out) override;

private:
    // One column's value as text, in a buffer that grows to the longest seen.
    struct Cell {
        std::string buffer;
        unsigned long length = 0;
        my_bool is_null = 0;
        my_bool truncated = 0;
    };

    bool bind_cells();
    // Why reading stopped: a failure while rows arrive may be left on the connection only.
    Error read_error() const;

    MYSQL* mysql_;
    StmtHandle stmt_;
    std::vector<Column> columns_;
    std::vector<ValueKind> kinds_;
    LocalZoneOffsets offsets_;
    std::vector<Cell> cells_;
    std::vector<MYSQL_BIND> binds_;
    bool done_ = false;
};

}  // namespace velq::sql::mysql
