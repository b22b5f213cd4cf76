/*
 * Runs one SQL statement without blocking the caller's thread, for its rows or only for its
 * outcome. Both entry points build a shared run that leases a connection, sends the time limit
 * first if there is one, then the statement, and steps the connection until no socket wait is
 * left. A bad connection can send the run back for another lease, until the attempts are used up.
 * Pending callbacks own the run between steps.
 */
#include "platform/sql/async_statement.hpp"

#include <iterator>
#include <memory>
#include <optional>
#include <utility>

namespace velq::sql {
namespace {

// One statement's way through the pool and the server. Each step runs on the
// caller's thread; the object lives as long as a step or a wait holds it.
class StatementRun : public std::enable_shared_from_this<StatementRun> {
public:
    StatementRun(Database& database, std::string statement, const StatementOptions& options, AsyncHooks hooks,
                 bool wants_rows)
        : pool_(database.pool()), statement_(std::move(statement)), options_(options), hooks_(std::move(hooks)),
          wants_rows_(wants_rows) {}

    // Only the callback matching wants_rows_ is set, and it must be set before acquire(): calling
    // an empty std::function throws.
    std::function<void(Result<Rows>)> on_rows;
    std::function<void(MaybeError)> on_outcome;

    void acquire() {
        // last_ holds the newest bad-connection error. With a table of two entries, the third call
        // would report it.
        if (attempt_ == std::size(statement_attempts)) return fail(std::move(last_));
        const Pool::Reuse reuse = statement_attempts[attempt_++];
        // The pool may answer from another thread (a connection given back there).
        pool_.acquire_async(reuse, hooks_, [self = shared_from_this()](Result<Lease> lease) {
            // Parked in a member so that the callback given to come_back captures nothing but the
            // shared pointer.
            self->lease_result_.emplace(std::move(lease));
            self->hooks_.come_back([self] { self->on_lease(); });
        });
    }

private:
    void on_lease() {
        Result<Lease> got = std::move(*lease_result_);
        lease_result_.reset();
        if (!got) {
            if (!got.error().bad_connection) return fail(std::move(got.error()));
            last_ = std::move(got.error());
            return acquire();
        }
        lease_ = std::move(got.value());
        if (options_.time_limit.count() > 0) {
            // advance() serves both statements; this flag tells it which one has just finished.
            limiting_ = true;
            return begun(lease_->begin_time_limit(options_.time_limit));
        }
        begin_statement();
    }

    void begin_statement() {
        limiting_ = false;
        begun(lease_->begin(statement_, options_.params, wants_rows_));
    }

    void begun(MaybeError failure) {
        if (failure) return failed_on_connection(std::move(*failure));
        advance();
    }

    void advance() {
        if (SocketWait wait = lease_->step()) {
            return hooks_.await_socket(wait, [self = shared_from_this()] { self->advance(); });
        }
        if (limiting_) {
            if (MaybeError failure = lease_->take_outcome()) return failed_on_connection(std::move(*failure));
            return begin_statement();
        }
        if (!wants_rows_) {
            // Unlike the rows path, an error here is not retried even on a bad connection, since
            // the statement may already have taken effect.
            MaybeError failure = lease_->take_outcome();
            lease_ = Lease{};  // back to the pool before the reply goes out
            return on_outcome(std::move(failure));
        }
        Result<std::unique_ptr<ResultSet>> rows = lease_->take_rows();
        if (!rows) return failed_on_connection(std::move(rows.error()));
        // The lease moves into the rows, so the connection stays taken while they use it.
        on_rows(Rows(std::move(lease_), std::move(rows.value())));
    }

    // A failure that never reached the server is tried again on another connection.
    void failed_on_connection(Error failure) {
        if (failure.bad_connection) {
            // Marked before the lease is let go, and let go before acquire(), so the run never
            // holds one connection while waiting for another.
            lease_.mark_broken();
            lease_ = Lease{};
            last_ = std::move(failure);
            return acquire();
        }
        lease_ = Lease{};
        fail(std::move(failure));
    }

    void fail(Error failure) {
        if (wants_rows_) return on_rows(std::move(failure));
        on_outcome(std::move(failure));
    }

    // Held by reference, so the database must outlive the run.
    Pool& pool_;
    const std::string statement_;
    const StatementOptions options_;
    const AsyncHooks hooks_;
    const bool wants_rows_;
    std::size_t attempt_ = 0;
    Error last_;
    std::optional<Result<Lease>> lease_result_;
    Lease lease_;
    bool limiting_ = false;  // the time limit's statement is under way
};

}  // namespace

void query_async(Database& database, std::string statement, const StatementOptions& options, AsyncHooks hooks,
                 std::function<void(Result<Rows>)> done) {
    auto run = std::make_shared<StatementRun>(database, std::move(statement), options, std::move(hooks), true);
    run->on_rows = std::move(done);
    run->acquire();
}

void execute_async(Database& database, std::string statement, const StatementOptions& options, AsyncHooks hooks,
                   std::function<void(MaybeError)> done) {
    auto run = std::make_shared<StatementRun>(database, std::move(statement), options, std::move(hooks), false);
    run->on_outcome = std::move(done);
    run->acquire();
}

}  // namespace velq::sql
