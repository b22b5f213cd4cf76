#include "platform/sql/postgresql/connection.hpp"

#include <poll.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "platform/sql/postgresql/bound_params.hpp"
#include "platform/sql/postgresql/errors.hpp"
#include "platform/sql/postgresql/result_set.hpp"
#include "platform/sql/postgresql/results.hpp"
#include "platform/sql/postgresql/session_reset.hpp"

namespace velq::sql::postgresql {

PgConnection::PgConnection(ConnHandle conn) : conn_(std::move(conn)) {
    // Also keeps libpq from printing notices to stderr.
    PQsetNoticeReceiver(conn_.get(), &PgConnection::on_notice, this);
    // Sending never waits for the socket; the steps below wait where they must.
    PQsetnonblocking(conn_.get(), 1);
}

void PgConnection::on_notice(void* self, const PGresult* notice) {
    const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
    if (severity && (std::strcmp(severity, "FATAL") == 0 || std::strcmp(severity, "PANIC") == 0)) {
        auto* connection = static_cast<PgConnection*>(self);
        if (!connection->closing_message_) connection->closing_message_ = result_error(connection->conn_.get(), notice);
    }
}

MaybeError PgConnection::send(std::string_view statement, const Params* params) {
    // The server has already said goodbye: the statement would never run.
    if (closing_message_) return Error{*closing_message_, true};
    if (PQstatus(conn_.get()) != CONNECTION_OK) return Error{connection_error(conn_.get()), true};
    // libpq takes a C string; a NUL inside would silently cut the statement short.
    if (statement.find('\0') != std::string_view::npos) {
        return Error{std::string(kErrorPrefix) + "the statement contains a NUL byte"};
    }
    int sent = 0;
    if (params) {
        Result<BoundParams> bound = bind_params(*params);
        if (!bound) return std::move(bound.error());
        const BoundParams& values = bound.value();
        sent = PQsendQueryParams(conn_.get(), std::string(statement).c_str(), static_cast<int>(params->size()),
                                 values.types.data(), values.values.data(), nullptr, nullptr, 0);
    } else {
        sent = PQsendQuery(conn_.get(), std::string(statement).c_str());
    }
    if (!sent) {
        // Nothing reached the server, so another connection may run it safely.
        return Error{connection_error(conn_.get()), true};
    }
    return std::nullopt;
}

MaybeError PgConnection::begin(std::string_view statement, const Params* params, bool wants_rows) {
    if (std::exchange(reset_pending_, false)) {
        queued_ = Queued{std::string(statement), params, wants_rows};
        finishing_reset_.emplace(conn_.get(), false);
        return std::nullopt;
    }
    if (MaybeError failed = send(statement, params)) return failed;
    // Rows are handed over as the server sends them, not collected into one
    // result first. Should the mode not take, whole results read the same way.
    if (wants_rows) PQsetSingleRowMode(conn_.get());
    pending_.emplace(conn_.get(), wants_rows);
    return std::nullopt;
}

SocketWait PgConnection::step() {
    if (finishing_reset_) {
        if (SocketWait wait = finishing_reset_->step()) return wait;
        MaybeError reset_failure = finishing_reset_->take_failure();
        finishing_reset_.reset();
        Queued queued = std::move(*queued_);
        queued_.reset();
        // The statement has not been sent: another connection may run it.
        if (reset_failure || PQtransactionStatus(conn_.get()) != PQTRANS_IDLE) {
            queued_failure_ = Error{reset_failure ? reset_failure->message : connection_error(conn_.get()), true};
            return {};
        }
        queued_failure_ = begin(queued.statement, queued.params, queued.wants_rows);
        if (queued_failure_) return {};
    }
    return pending_ ? pending_->step() : SocketWait{};
}

Result<std::unique_ptr<ResultSet>> PgConnection::take_rows() {
    if (queued_failure_) return std::move(*std::exchange(queued_failure_, std::nullopt));
    // The first statement with rows is the answer. The server stops at the first
    // failing statement: before the rows it fails the query, during or after them
    // the result set reports it once the rows are read.
    Result<ResultHandle> first = pending_->take_rows();
    pending_.reset();
    if (!first) return std::move(first.error());
    return std::unique_ptr<ResultSet>(
        std::make_unique<PgResultSet>(conn_.get(), std::move(first.value()), unsafe_to_reuse_));
}

MaybeError PgConnection::take_outcome() {
    if (queued_failure_) return std::exchange(queued_failure_, std::nullopt);
    MaybeError failure = pending_->take_failure();
    pending_.reset();
    return failure;
}

MaybeError PgConnection::execute(std::string_view statement) {
    return command_when_begun(begin(statement, nullptr, false));
}

MaybeError PgConnection::execute_bound(std::string_view statement, const Params& params) {
    return command_when_begun(begin(statement, &params, false));
}

Result<std::unique_ptr<ResultSet>> PgConnection::query(std::string_view statement) {
    return rows_when_begun(begin(statement, nullptr, true));
}

Result<std::unique_ptr<ResultSet>> PgConnection::query_bound(std::string_view statement, const Params& params) {
    return rows_when_begun(begin(statement, &params, true));
}

MaybeError PgConnection::limit_time(std::chrono::milliseconds limit) {
    return command_when_begun(begin_time_limit(limit));
}

MaybeError PgConnection::begin_time_limit(std::chrono::milliseconds limit) {
    return begin("SET statement_timeout = " + std::to_string(limit.count()), nullptr, false);
}

bool PgConnection::reset() {
    if (unsafe_to_reuse_ || closing_message_ || PQstatus(conn_.get()) != CONNECTION_OK) return false;
    reset_pending_ = start_session_reset(conn_.get());
    return reset_pending_;
}

bool PgConnection::usable_without_waiting() {
    if (reset_pending_) {
        PQconsumeInput(conn_.get());
        // The reset's answer is on its way: begin() reads it before it sends.
        if (PQisBusy(conn_.get())) return !closing_message_ && PQstatus(conn_.get()) == CONNECTION_OK;
    }
    return usable();
}

bool PgConnection::usable() {
    // Usually answered already: it was sent when the last user gave the connection back.
    if (std::exchange(reset_pending_, false) && !finish_session_reset(conn_.get())) return false;
    // Bounded: a server that keeps talking to an idle session is not one to trust.
    for (int round = 0; round < 8; ++round) {
        if (closing_message_ || PQstatus(conn_.get()) != CONNECTION_OK) return false;
        if (PQtransactionStatus(conn_.get()) == PQTRANS_ACTIVE) return false;
        pollfd fd{PQsocket(conn_.get()), POLLIN, 0};
        if (fd.fd < 0) return false;
        const int ready = poll(&fd, 1, 0);
        if (ready == 0) return true;
        if (ready < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (fd.revents & (POLLERR | POLLNVAL)) return false;
        // Idle sessions only hear about a shutdown (an error, then EOF) or about
        // harmless parameter changes and notifications; reading tells them apart.
        if (!PQconsumeInput(conn_.get())) return false;
        while (PGnotify* notify = PQnotifies(conn_.get())) PQfreemem(notify);
    }
    return false;
}

}  // namespace velq::sql::postgresql
