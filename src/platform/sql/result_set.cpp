/*
 * Supplies shared behaviour for result sets and connections. Reading a cell forwards it from the
 * current row to the sink, while binding, time limits and non-blocking calls answer with an error
 * for a driver that has no version of its own. Two helpers build blocking calls out of the
 * non-blocking ones.
 */
#include "platform/sql/convert/value_cells.hpp"
#include "platform/sql/driver.hpp"

namespace velq::sql {

// A result set that only reads values hands out the current row's.
void ResultSet::read(std::size_t column, CellSink& out) { convert::send(row()[column], out); }

}  // namespace velq::sql

namespace velq::sql {

// A driver without a prepared-statement path.
MaybeError Connection::execute_bound(std::string_view, const Params&) {
    return Error{"this database driver cannot bind parameters"};
}

Result<std::unique_ptr<ResultSet>> Connection::query_bound(std::string_view, const Params&) {
    return Error{"this database driver cannot bind parameters"};
}

// Fails instead of ignoring the limit, so the caller learns that none is in force.
MaybeError Connection::limit_time(std::chrono::milliseconds) {
    return Error{"this database driver cannot limit a statement's time"};
}

}  // namespace velq::sql

namespace velq::sql {

// A driver that is only driven by blocking calls.
MaybeError Connection::begin(std::string_view, const Params*, bool) {
    return Error{"this database driver cannot run a statement without blocking"};
}

MaybeError Connection::begin_time_limit(std::chrono::milliseconds) {
    return Error{"this database driver cannot run a statement without blocking"};
}

Result<std::unique_ptr<ResultSet>> Connection::take_rows() {
    return Error{"this database driver cannot run a statement without blocking"};
}

MaybeError Connection::take_outcome() {
    return Error{"this database driver cannot run a statement without blocking"};
}

// A failed start is returned before step() is called; otherwise step() runs until it has nothing
// left to wait for, and only then is the outcome taken.
MaybeError Connection::command_when_begun(MaybeError begun) {
    if (begun) return begun;
    while (SocketWait wait = step()) block_on(wait);
    return take_outcome();
}

// As command_when_begun, but it ends by taking the rows, and a failed start moves its error into
// the Result.
Result<std::unique_ptr<ResultSet>> Connection::rows_when_begun(MaybeError begun) {
    if (begun) return std::move(*begun);
    while (SocketWait wait = step()) block_on(wait);
    return take_rows();
}

}  // namespace velq::sql
