#pragma once
// The readiness check behind the admin listener's /ready.

#include <chrono>

#include "platform/sql/database.hpp"

namespace velq::helpers {

// Empty when the database answers a trivial statement within `limit`, else why not.
// The statement runs on a thread of its own, one check at a time: a database that
// hangs (an unreachable host can hold a connect for minutes) then holds that one
// thread, never the caller for longer than `limit`, and callers that come
// meanwhile share the check under way instead of starting more. Blocks the caller.
sql::MaybeError CheckDatabaseReady(sql::Database& database, std::chrono::milliseconds limit);

}  // namespace velq::helpers
