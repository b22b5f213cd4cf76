#pragma once
// A statement run without blocking the calling thread, for databases whose
// connections can be driven in steps (Database::nonblocking): the caller's event
// loop waits on the connection's socket between the steps. Like Database's
// blocking calls it takes a connection from the pool, sets the time limit first,
// and tries again on another connection when one proved broken before the
// statement reached the server.

#include <functional>
#include <string>

#include "platform/sql/async_hooks.hpp"
#include "platform/sql/database.hpp"

namespace velq::sql {

// `done` is called once, on the caller's thread. The statement's params, if any,
// must live until then.
void query_async(Database& database, std::string statement, const StatementOptions& options, AsyncHooks hooks,
                 std::function<void(Result<Rows>)> done);
void execute_async(Database& database, std::string statement, const StatementOptions& options, AsyncHooks hooks,
                   std::function<void(MaybeError)> done);

}  // namespace velq::sql
