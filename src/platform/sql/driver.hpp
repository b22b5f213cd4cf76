#pragma once
// The one interface the three database drivers implement. A Connection is used by
// one thread at a time (the pool hands it out exclusively).

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sql/cell_sink.hpp"
#include "platform/sql/error.hpp"
#include "platform/sql/param.hpp"
#include "platform/sql/socket_wait.hpp"
#include "platform/sql/value.hpp"

namespace velq::sql {

struct Column {
    std::string name;
    std::string type_name;  // upper case database type name; empty when the client has none
};

// A result is read in one of two ways, not both: cell by cell straight from the
// client (advance and read: how replies are made), or as values (next and row).
class ResultSet {
public:
    virtual ~ResultSet() = default;
    virtual const std::vector<Column>& columns() const = 0;
    // Moves to the next row and reads it into values; false at the end and when
    // reading failed (see error()).
    virtual bool next() = 0;
    // The current row, one value per column; valid until the next call of next().
    // Callers may move values out of it: next() assigns every value afresh.
    virtual std::vector<Value>& row() = 0;
    // Why next() or advance() stopped early, if it did, or the failure of a later
    // statement of the text, which runs once the rows are read to their end.
    virtual const MaybeError& error() const = 0;

    // Moves to the next row without reading its cells; false at the end and when
    // reading failed (see error()).
    virtual bool advance() { return next(); }
    // Hands cell `column` of the current row to `out`: any number of times, any
    // column in any order, until the next advance(). A cell the client's text does
    // not fit goes to out.unreadable().
    virtual void read(std::size_t column, CellSink& out);

    // Statements of the text follow the rows and run once they are read to their
    // end; they may wait for what other connections hold.
    virtual bool statements_follow() const { return false; }

    // Driven without blocking: what the set waits for before advance() can run
    // without waiting for the server; nothing when it can run now. Sets of
    // drivers without a socket never wait.
    virtual SocketWait ready() { return {}; }
};

class Connection {
public:
    virtual ~Connection() = default;
    // Runs a statement and discards whatever rows it produces.
    virtual MaybeError execute(std::string_view statement) = 0;
    // Runs a statement and returns its first result set.
    virtual Result<std::unique_ptr<ResultSet>> query(std::string_view statement) = 0;
    // The same for a text of exactly one statement whose placeholders take
    // `params`, in order, through the client's prepared-statement path.
    virtual MaybeError execute_bound(std::string_view statement, const Params& params);
    virtual Result<std::unique_ptr<ResultSet>> query_bound(std::string_view statement, const Params& params);
    // Has the database stop the statements run from here until reset() when
    // they take longer than `limit` (above zero), with its own error.
    virtual MaybeError limit_time(std::chrono::milliseconds limit);
    // Called as the connection goes back to the pool, its result sets closed: ends
    // whatever the statement left on the session (an open or failed transaction,
    // settings, temporary objects), or starts doing so for usable() to finish.
    // False when the connection cannot be made clean; the pool then closes it.
    virtual bool reset() = 0;
    // Check before reuse from the idle list: finishes a reset that reset() began,
    // and is false when that failed or the server has closed the connection (for
    // example after a restart).
    virtual bool usable() = 0;
    // The same check for a caller that must not wait (acquire_async): a reset whose
    // answer has not arrived yet is left for begin()'s steps to finish.
    virtual bool usable_without_waiting() { return usable(); }
    // Drops caches the connection can rebuild on demand; called while it sits idle.
    virtual void release_memory() {}
    // Whether a transaction is open on the connection.
    virtual bool in_transaction() const { return false; }

    // A quick try, for drivers that run statements in this process
    // (Driver::quick_tries): until end_quick_try() or reset(), a statement that
    // would wait (for a lock held by anything but another quick try, for another
    // process, for the disk, or past `until`) fails with Error::not_now instead
    // and leaves nothing done, so a thread that must not block for long can try
    // it first and pass it on when it fails.
    // Only a text of one statement, which leaves no transaction open and does
    // not change the session, is run this way.
    virtual void begin_quick_try(std::chrono::steady_clock::time_point until) { (void)until; }
    virtual void end_quick_try() {}

    // A statement driven without blocking, for drivers that talk to their server
    // over a socket (nonblocking()): begin() sends it without waiting (with
    // `params`, when given, like the bound calls); step() goes as far as it can
    // and says what it waits for, and is called again once that has happened;
    // when it waits for nothing the outcome is in hand: take_rows() for a query,
    // take_outcome() for a command.
    virtual bool nonblocking() const { return false; }
    virtual MaybeError begin(std::string_view statement, const Params* params, bool wants_rows);
    // limit_time() begun the same way, its outcome taken with take_outcome().
    virtual MaybeError begin_time_limit(std::chrono::milliseconds limit);
    virtual SocketWait step() { return {}; }
    virtual Result<std::unique_ptr<ResultSet>> take_rows();
    virtual MaybeError take_outcome();

protected:
    // The blocking calls of a driver that steps: what begin() or
    // begin_time_limit() began, stepped through with waits in between, and its
    // outcome or rows taken.
    MaybeError command_when_begun(MaybeError begun);
    Result<std::unique_ptr<ResultSet>> rows_when_begun(MaybeError begun);
};

// Runs a command on `connection`, bound to `params` when given.
inline MaybeError execute_on(Connection& connection, std::string_view statement, const Params* params) {
    return params ? connection.execute_bound(statement, *params) : connection.execute(statement);
}

// A new connection made in steps without blocking (Driver::start_connect):
// step() goes as far as it can and says what it waits for, and is called again
// once that has happened; when it waits for nothing, take() gives the
// connection or why there is none.
class ConnectSteps {
public:
    virtual ~ConnectSteps() = default;
    virtual SocketWait step() = 0;
    virtual Result<std::unique_ptr<Connection>> take() = 0;
};

class Driver {
public:
    virtual ~Driver() = default;
    // Makes a new connection; failures carry the client's own error text.
    virtual Result<std::unique_ptr<Connection>> connect() = 0;
    // New connections can be made in steps (start_connect) by a thread that
    // must not block: nothing in them waits but on the socket, and no step
    // takes long (no name to look up, no costly key derivation).
    virtual bool connects_in_steps() const { return false; }
    virtual std::unique_ptr<ConnectSteps> start_connect() { return nullptr; }
    // Its connections can be driven without blocking (Connection::nonblocking),
    // statements with parameters too.
    virtual bool nonblocking() const { return false; }
    // Its connections take quick tries (Connection::begin_quick_try).
    virtual bool quick_tries() const { return false; }
    // The command, with parameters or without, may run in one transaction with
    // others (write_groups.hpp): one statement that changes rows and nothing of the
    // session, where grouping pays.
    virtual bool may_share_transaction(std::string_view statement) const {
        (void)statement;
        return false;
    }
};

}  // namespace velq::sql
