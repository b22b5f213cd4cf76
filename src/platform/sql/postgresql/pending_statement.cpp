#include "platform/sql/postgresql/pending_statement.hpp"

#include <utility>

#include "platform/sql/postgresql/errors.hpp"
#include "platform/sql/postgresql/results.hpp"

namespace velq::sql::postgresql {

SocketWait PendingStatement::step() {
    while (!done_) {
        // Nonblocking mode: a long text may not have gone out whole. A failed
        // connection shows as the next result.
        if (PQflush(conn_) > 0) return SocketWait::either(PQsocket(conn_));
        if (copying_out_) {
            if (SocketWait wait = skip_copy_out()) return wait;
            continue;
        }
        if (PQisBusy(conn_)) {
            PQconsumeInput(conn_);
            if (PQisBusy(conn_)) return SocketWait::reading(PQsocket(conn_));
        }
        take(ResultHandle{PQgetResult(conn_)});
    }
    return {};
}

void PendingStatement::take(ResultHandle result) {
    if (!result) {
        done_ = true;
        return;
    }
    const ExecStatusType status = PQresultStatus(result.get());
    if (status == PGRES_COPY_IN) {
        // There is no data to send; the server ends the COPY with an error result.
        PQputCopyEnd(conn_, "COPY FROM STDIN is not supported");
    } else if (status == PGRES_COPY_OUT) {
        copying_out_ = true;
    } else if (status == PGRES_COPY_BOTH) {
        done_ = true;  // replication: nothing more comes as results
    } else if (is_error(status)) {
        if (!failure_) failure_ = Error{result_error(conn_, result.get())};
    } else if (wants_rows_ && !failure_) {
        if (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK) {
            rows_ = std::move(result);
            done_ = true;  // the result set reads on from here
        } else if (!other_) {
            other_ = std::move(result);
        }
    }
}

SocketWait PendingStatement::skip_copy_out() {
    PQconsumeInput(conn_);
    for (;;) {
        char* buffer = nullptr;
        const int got = PQgetCopyData(conn_, &buffer, 1);
        if (buffer) PQfreemem(buffer);
        if (got > 0) continue;
        if (got == 0) return SocketWait::reading(PQsocket(conn_));
        copying_out_ = false;  // ended or failed: the next result says which
        return {};
    }
}

Result<ResultHandle> PendingStatement::take_rows() {
    if (failure_) return std::move(*failure_);
    if (rows_) return std::move(rows_);
    if (other_) return std::move(other_);
    // Only when libpq gave no result at all.
    ResultHandle empty{PQmakeEmptyPGresult(conn_, PGRES_COMMAND_OK)};
    if (!empty) return Error{connection_error(conn_)};
    return empty;
}

}  // namespace velq::sql::postgresql
