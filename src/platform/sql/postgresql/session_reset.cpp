#include "platform/sql/postgresql/session_reset.hpp"

#include "platform/sql/postgresql/handles.hpp"

namespace velq::sql::postgresql {
namespace {

// Reads every result of the command sent last; true when all of them succeeded.
bool command_succeeded(PGconn* conn) {
    bool succeeded = true;
    while (ResultHandle result{PQgetResult(conn)}) {
        if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) succeeded = false;
    }
    return succeeded;
}

}  // namespace

bool start_session_reset(PGconn* conn) {
    switch (PQtransactionStatus(conn)) {
        case PQTRANS_IDLE:
            break;
        case PQTRANS_INTRANS:
        case PQTRANS_INERROR:
            // Only after a text that opened a transaction and left it open, so
            // waiting here costs nothing in the usual case.
            if (!PQsendQuery(conn, "ROLLBACK") || !command_succeeded(conn)) return false;
            break;
        default:  // a command still under way (a COPY left unfinished), or no connection
            return false;
    }
    return PQsendQuery(conn, "DISCARD ALL") == 1;
}

bool finish_session_reset(PGconn* conn) {
    return command_succeeded(conn) && PQtransactionStatus(conn) == PQTRANS_IDLE;
}

}  // namespace velq::sql::postgresql
