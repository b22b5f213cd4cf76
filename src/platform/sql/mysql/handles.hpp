#pragma once
// Owning handles for MariaDB Connector/C objects.

#include <mysql.h>

#include <memory>

namespace velq::sql::mysql {

struct MysqlCloser {
    void operator()(MYSQL* mysql) const noexcept { mysql_close(mysql); }
};
// Freeing a streamed result also reads and drops its unread rows.
struct ResultFreer {
    void operator()(MYSQL_RES* result) const noexcept { mysql_free_result(result); }
};

using MysqlHandle = std::unique_ptr<MYSQL, MysqlCloser>;
using ResultHandle = std::unique_ptr<MYSQL_RES, ResultFreer>;

}  // namespace velq::sql::mysql

namespace velq::sql::mysql {

// Closing a statement also reads and drops what is left of its results.
struct StmtCloser {
    void operator()(MYSQL_STMT* stmt) const noexcept { mysql_stmt_close(stmt); }
};
using StmtHandle = std::unique_ptr<MYSQL_STMT, StmtCloser>;

}  // namespace velq::sql::mysql
