#include "platform/sql/postgresql/results.hpp"

#include <string_view>

#include "platform/sql/postgresql/errors.hpp"
#include "platform/sql/postgresql/handles.hpp"

namespace velq::sql::postgresql {
namespace {

constexpr std::string_view query_canceled = "57014";

}  // namespace

bool is_error(ExecStatusType status) { return status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE; }

bool is_copy(ExecStatusType status) {
    return status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH;
}

void end_copy(PGconn* conn, ExecStatusType status) {
    if (status == PGRES_COPY_IN) {
        // There is no data to send; the server ends the COPY with an error result.
        PQputCopyEnd(conn, "COPY FROM STDIN is not supported");
    } else if (status == PGRES_COPY_OUT) {
        char* buffer = nullptr;
        while (PQgetCopyData(conn, &buffer, 0) > 0) {
            PQfreemem(buffer);
            buffer = nullptr;
        }
    }
}

MaybeError drain_results(PGconn* conn, bool* saw_cancel) {
    MaybeError first_error;
    // Every result, even after an error.
    while (ResultHandle result{PQgetResult(conn)}) {
        const ExecStatusType status = PQresultStatus(result.get());
        if (is_error(status) && saw_cancel) {
            const char* state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
            if (state && std::string_view(state) == query_canceled) *saw_cancel = true;
        }
        if (is_error(status) && !first_error) {
            first_error = Error{result_error(conn, result.get())};
        } else if (is_copy(status)) {
            end_copy(conn, status);
            if (status == PGRES_COPY_BOTH) break;
        }
    }
    return first_error;
}

bool cancel_statement(PGconn* conn) {
    // What has arrived already is read first (no more than that: a fast server
    // would keep it coming): a statement whose results are all here has nothing
    // left to cancel.
    PQconsumeInput(conn);
    while (!PQisBusy(conn)) {
        ResultHandle result{PQgetResult(conn)};
        if (!result) return true;
        if (is_copy(PQresultStatus(result.get()))) {
            end_copy(conn, PQresultStatus(result.get()));
            drain_results(conn);
            return true;
        }
    }
    bool sent = false;
    if (PGcancel* cancel = PQgetCancel(conn)) {
        char error[256];
        sent = PQcancel(cancel, error, sizeof error) == 1;
        PQfreeCancel(cancel);
    }
    bool cancelled = false;
    drain_results(conn, &cancelled);
    return cancelled || !sent;
}

}  // namespace velq::sql::postgresql
