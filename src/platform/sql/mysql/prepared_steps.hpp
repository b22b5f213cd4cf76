#pragma once
// A statement with bound parameters through the client's prepared statements,
// driven without blocking: each step() goes as far as the socket allows, then
// says what it waits for. The statement is prepared, its values bound, and it
// is executed; a query's rows are then fetched by MysqlStatementResultSet, a
// command's are read to their end and dropped here.

#include <mysql.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sql/error.hpp"
#include "platform/sql/mysql/handles.hpp"
#include "platform/sql/param.hpp"
#include "platform/sql/socket_wait.hpp"

namespace velq::sql::mysql {

class MysqlStatementResultSet;

class PreparedSteps {
public:
    enum class Goal {
        rows,     // stop once executed: the rows are the caller's to read
        command,  // read and drop the rows, if any: a statement may still fail while they arrive
    };
    // `params` must outlive the steps.
    PreparedSteps(MYSQL* mysql, Goal goal, std::string_view statement, const Params& params);
    PreparedSteps(const PreparedSteps&) = delete;
    PreparedSteps& operator=(const PreparedSteps&) = delete;
    // A call left part-way must end before the connection can do anything else.
    ~PreparedSteps();

    SocketWait step();
    // Once step() waits for nothing: the first failure, if any; `lost` tells
    // whether the connection went with it.
    MaybeError take_failure() { return std::move(failure_); }
    bool lost() const { return lost_; }
    // For Goal::rows, once step() waits for nothing and there was no failure:
    // the executed statement, its rows still to be fetched.
    StmtHandle take_statement() { return std::move(stmt_); }

private:
    enum class Stage { preparing, executing, dropping, finished };
    // The client reads the values from these while the statement executes.
    struct BoundValues {
        std::vector<long long> integers;
        std::vector<double> reals;
        std::vector<unsigned long> lengths;
        std::vector<MYSQL_BIND> binds;
    };
    bool bind_values();
    void fail(Error failure);
    void fail_with_statement_error();

    MYSQL* mysql_;
    Goal goal_;
    std::string text_;
    const Params& params_;
    BoundValues values_;
    StmtHandle stmt_;
    std::unique_ptr<MysqlStatementResultSet> dropping_;
    Stage stage_ = Stage::preparing;
    int waiting_ = 0;  // the status of the call left part-way
    int returned_ = 0;
    MaybeError failure_;
    bool lost_ = false;
};

}  // namespace velq::sql::mysql
