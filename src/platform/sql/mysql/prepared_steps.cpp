/*
 * Runs one statement with bound values as a small state machine: step() prepares it, binds,
 * executes, and for a command reads the rows away. waiting_ is shared by step() and the
 * destructor: zero means the stage's call has yet to start or is over, anything else is the status
 * its continuation needs. A failure ends the machine in the finished stage, where step() has
 * nothing more to wait for and the caller collects the outcome.
 */
#include "platform/sql/mysql/prepared_steps.hpp"

#include <errmsg.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <variant>

#include "platform/sql/mysql/errors.hpp"
#include "platform/sql/mysql/prepared.hpp"
#include "platform/sql/mysql/text_steps.hpp"

namespace velq::sql::mysql {
namespace {

Error count_mismatch(unsigned long placeholders, std::size_t values) {
    return Error{"Error " + std::to_string(CR_INVALID_PARAMETER_NO) +
                 ": Invalid parameter number: the statement has " + std::to_string(placeholders) +
                 " placeholders, params has " + std::to_string(values) + " values"};
}

}  // namespace

// The text is copied because the prepare call may read it over several steps; the params are only
// referred to.
PreparedSteps::PreparedSteps(MYSQL* mysql, Goal goal, std::string_view statement, const Params& params)
    : mysql_(mysql), goal_(goal), text_(statement), params_(params), stmt_(mysql_stmt_init(mysql)) {
    // Without a statement handle the stage is finished from the start, so the first step() returns
    // at once and the failure is there to take.
    if (!stmt_) fail(Error{last_error(mysql_)});
}

// Only preparing and executing leave waiting_ set, so choosing between their two continuations is
// enough.
PreparedSteps::~PreparedSteps() {
    while (waiting_ != 0) {
        block_on(socket_wait(mysql_, waiting_));
        waiting_ = stage_ == Stage::preparing ? mysql_stmt_prepare_cont(&returned_, stmt_.get(), waiting_)
                                              : mysql_stmt_execute_cont(&returned_, stmt_.get(), waiting_);
    }
    // The rows being dropped go first: they belong to the statement.
    dropping_.reset();
}

void PreparedSteps::fail(Error failure) {
    // An earlier failure is kept, since a later one may only follow from it.
    if (!failure_) failure_ = std::move(failure);
    stage_ = Stage::finished;
}

void PreparedSteps::fail_with_statement_error() {
    // The statement keeps its own error apart from the connection's, so a loss may show on either.
    lost_ = is_statement_connection_lost(stmt_.get()) || is_connection_lost(mysql_);
    fail(Error{statement_error(stmt_.get())});
}

// Booleans go as the integers 1 and 0, MariaDB's own booleans.
bool PreparedSteps::bind_values() {
    const std::size_t count = params_.size();
    // All four arrays get their final size before an address is taken: the binds point into them,
    // and a later resize would leave those pointers dangling.
    values_.integers.resize(count);
    values_.reals.resize(count);
    values_.lengths.resize(count);
    values_.binds.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        MYSQL_BIND& bind = values_.binds[i];
        // Zeroed also means is_unsigned is off, so an integer of -1 is sent as -1.
        std::memset(&bind, 0, sizeof bind);
        const Param& param = params_[i];
        if (std::holds_alternative<Null>(param)) {
            bind.buffer_type = MYSQL_TYPE_NULL;
        } else if (const auto* integer = std::get_if<std::int64_t>(&param)) {
            values_.integers[i] = *integer;
            bind.buffer_type = MYSQL_TYPE_LONGLONG;
            bind.buffer = &values_.integers[i];
        } else if (const auto* flag = std::get_if<bool>(&param)) {
            values_.integers[i] = *flag ? 1 : 0;
            bind.buffer_type = MYSQL_TYPE_LONGLONG;
            bind.buffer = &values_.integers[i];
        } else if (const auto* real = std::get_if<double>(&param)) {
            values_.reals[i] = *real;
            bind.buffer_type = MYSQL_TYPE_DOUBLE;
            bind.buffer = &values_.reals[i];
        } else {
            const std::string& text = std::get<std::string>(param);
            values_.lengths[i] = static_cast<unsigned long>(text.size());
            bind.buffer_type = MYSQL_TYPE_STRING;
            // The text is not copied, so the params must stay unchanged until execution is over.
            // The cast is needed because the same field also serves as an output buffer for
            // results.
            bind.buffer = const_cast<char*>(text.data());
            bind.buffer_length = values_.lengths[i];
            bind.length = &values_.lengths[i];
        }
    }
    // With no placeholders there is nothing to bind, and the empty array has no element to point
    // at.
    return values_.binds.empty() || mysql_stmt_bind_param(stmt_.get(), values_.binds.data()) == 0;
}

SocketWait PreparedSteps::step() {
    for (;;) {
        switch (stage_) {
            case Stage::preparing: {
                // The first pass starts the call. If that returns MYSQL_WAIT_READ, step() hands
                // the wait out, and the next step() passes the same status to the continuation.
                waiting_ = waiting_ != 0
                               ? mysql_stmt_prepare_cont(&returned_, stmt_.get(), waiting_)
                               : mysql_stmt_prepare_start(&returned_, stmt_.get(), text_.data(), text_.size());
                if (waiting_ != 0) return socket_wait(mysql_, waiting_);
                // returned_ holds the call's outcome only once waiting_ is back to zero.
                if (returned_ != 0) {
                    fail_with_statement_error();
                    break;
                }
                const unsigned long placeholders = mysql_stmt_param_count(stmt_.get());
                // The client sends as many values as the statement has placeholders, so
                // the server never sees a wrong count: it is checked here.
                if (placeholders != params_.size()) {
                    fail(count_mismatch(placeholders, params_.size()));
                } else if (!bind_values()) {
                    fail_with_statement_error();
                } else {
                    stage_ = Stage::executing;
                }
                break;
            }
            case Stage::executing:
                waiting_ = waiting_ != 0 ? mysql_stmt_execute_cont(&returned_, stmt_.get(), waiting_)
                                         : mysql_stmt_execute_start(&returned_, stmt_.get());
                if (waiting_ != 0) return socket_wait(mysql_, waiting_);
                if (returned_ != 0) {
                    fail_with_statement_error();
                } else if (goal_ == Goal::rows) {
                    stage_ = Stage::finished;
                } else {
                    // The statement moves into the result set, so stmt_ is empty from here on and
                    // errors must be asked of dropping_.
                    dropping_ = std::make_unique<MysqlStatementResultSet>(mysql_, std::move(stmt_));
                    stage_ = Stage::dropping;
                }
                break;
            case Stage::dropping:
                if (SocketWait wait = dropping_->ready()) return wait;
                // A row was read and is ignored; the loop asks for the next. False means the end
                // or a failure, told apart by error().
                if (dropping_->advance()) break;
                if (dropping_->error()) {
                    lost_ = dropping_->connection_lost();
                    failure_ = dropping_->error();
                }
                stage_ = Stage::finished;
                break;
            case Stage::finished:
                return {};
        }
    }
}

}  // namespace velq::sql::mysql
