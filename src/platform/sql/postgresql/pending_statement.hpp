#pragma once
// A statement text on its way through the server, read without ever blocking up
// to its outcome: for a query, its first result with rows (which the result set
// then reads on); for a command, the end of all its results.

#include <libpq-fe.h>

#include "platform/sql/error.hpp"
#include "platform/sql/postgresql/handles.hpp"
#include "platform/sql/socket_wait.hpp"

namespace velq::sql::postgresql {

class PendingStatement {
public:
    PendingStatement(PGconn* conn, bool wants_rows) : conn_(conn), wants_rows_(wants_rows) {}

    // Sends what is left of the statement and reads what has arrived; returns
    // what it waits for, or nothing once the outcome is in hand.
    SocketWait step();
    bool done() const { return done_; }

    // Once done: the first result with rows, else the first other result (a text
    // of commands), else the statement's failure.
    Result<ResultHandle> take_rows();
    // Once done: the first failure among the results, if any.
    MaybeError take_failure() { return std::move(failure_); }

private:
    void take(ResultHandle result);
    // Reads and drops the rows of a COPY TO STDOUT; what it waits for, if anything.
    SocketWait skip_copy_out();

    PGconn* conn_;
    bool wants_rows_;
    bool done_ = false;
    bool copying_out_ = false;
    MaybeError failure_;  // after it, a query's other results are read and dropped
    ResultHandle rows_;
    ResultHandle other_;
};

}  // namespace velq::sql::postgresql
