#pragma once
// The rows of statements with bound parameters, through the client's prepared
// statements (the binary protocol; prepared and executed by prepared_steps.hpp).
// Result values are fetched as text, so they read exactly as the text
// protocol's (result_set.hpp) do.

#include <mysql.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/sql/cell_result_set.hpp"
#include "platform/sql/error.hpp"
#include "platform/sql/mysql/columns.hpp"
#include "platform/sql/mysql/handles.hpp"
#include "platform/sql/mysql/local_time.hpp"
#include "platform/sql/mysql/statement_kill.hpp"
#include "platform/sql/socket_wait.hpp"

namespace velq::sql::mysql {

// The statement's error text, as last_error gives the connection's.
std::string statement_error(MYSQL_STMT* stmt);
bool is_statement_connection_lost(MYSQL_STMT* stmt);

// The rows of an executed statement, fetched one at a time. It closes the
// statement, which reads and drops any rows left, so the connection is idle again.
class MysqlStatementResultSet final : public CellResultSet {
public:
    // `mysql` is the statement's connection, which must outlive it.
    MysqlStatementResultSet(MYSQL* mysql, StmtHandle stmt, StatementKill kill = {});
    // Rows left end the statement through `kill` first; a fetch left part-way then
    // ends, and closing the statement drops its other rows.
    ~MysqlStatementResultSet() override;
    MysqlStatementResultSet(const MysqlStatementResultSet&) = delete;
    MysqlStatementResultSet& operator=(const MysqlStatementResultSet&) = delete;

    const std::vector<Column>& columns() const override { return columns_; }
    bool advance() override;
    void read(std::size_t column, CellSink& out) override;
    // Fetches the next row as far as the socket allows.
    SocketWait ready() override;
    // The connection went with the failure that ended the rows.
    bool connection_lost() const;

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
    StatementKill kill_;
    std::vector<Column> columns_;
    std::vector<ValueKind> kinds_;
    LocalZoneOffsets offsets_;
    std::vector<Cell> cells_;
    std::vector<MYSQL_BIND> binds_;
    int fetching_ = 0;           // the status of a fetch left part-way
    int fetched_ = 0;            // what the last fetch returned
    bool have_fetched_ = false;  // fetched_ is the next row's, not yet taken by advance()
    bool done_ = false;
};

}  // namespace velq::sql::mysql
