#pragma once
// Bringing a session back to the state of a new connection between two users of
// the pool. DISCARD ALL sets every setting back to the connection's start-up
// values and drops temporary tables, prepared statements, cursors, listeners,
// advisory locks and sequence state; it cannot run inside a transaction, so an
// open or failed one is rolled back first.

#include <libpq-fe.h>

namespace velq::sql::postgresql {

// Rolls back a transaction left open, then sends DISCARD ALL without waiting for
// its answer. False when the connection cannot be reset.
bool start_session_reset(PGconn* conn);

// Reads the answer to the DISCARD ALL sent by start_session_reset, waiting for it
// if it has not arrived yet. False when the reset failed.
bool finish_session_reset(PGconn* conn);

}  // namespace velq::sql::postgresql
