#pragma once
// Moving through the results of a statement text. The server runs the statements
// of a text in order and stops at the first that fails; every result must be read
// before the connection takes another command.

#include <libpq-fe.h>

#include "platform/sql/error.hpp"

namespace velq::sql::postgresql {

bool is_error(ExecStatusType status);
bool is_copy(ExecStatusType status);

// Finishes a COPY the statement started, so the connection stays usable.
void end_copy(PGconn* conn, ExecStatusType status);

// Reads and drops every further result of the text, so the connection is idle
// again; the first failure among them, if any. `saw_cancel`, when given, is set
// when one of them says the statement was cancelled.
MaybeError drain_results(PGconn* conn, bool* saw_cancel = nullptr);

// Asks the server to cancel the running statement and reads what is left. False
// when a cancel request went out but the statement ended before it took effect:
// the request may still arrive and stop a later statement of the session.
bool cancel_statement(PGconn* conn);

}  // namespace velq::sql::postgresql
