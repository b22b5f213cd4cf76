#include "platform/sql/mysql/connection.hpp"

#include <poll.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/sql/mysql/default_database.hpp"
#include "platform/sql/mysql/errors.hpp"
#include "platform/sql/mysql/prepared.hpp"
#include "platform/sql/mysql/result_set.hpp"

namespace velq::sql::mysql {

MysqlConnection::MysqlConnection(MysqlHandle mysql, Options login, bool read_only)
    : mysql_(std::move(mysql)), login_(std::move(login)), read_only_(read_only) {}

namespace {
constexpr std::string_view kReadOnlySession = "SET SESSION TRANSACTION READ ONLY";
}  // namespace

std::string_view MysqlConnection::session_start() const {
    // The reset puts the session's settings back to the server's defaults.
    return read_only_ ? kReadOnlySession : std::string_view{};
}

MaybeError MysqlConnection::begin_session() {
    if (session_start().empty()) return std::nullopt;
    return execute(session_start());
}

MysqlConnection::~MysqlConnection() {
    pending_.reset();
    prepared_.reset();
    // The client cannot close a connection in the middle of a non-blocking call.
    if (mysql_ && session_reset_.under_way()) session_reset_.finish(mysql_.get());
}

void MysqlConnection::send(std::string_view statement, const Params* params, bool wants_rows) {
    if (!database_may_differ_) database_may_differ_ = may_change_default_database(statement);
    if (params) {
        prepared_.emplace(mysql_.get(), wants_rows ? PreparedSteps::Goal::rows : PreparedSteps::Goal::command,
                          statement, *params);
        return;
    }
    pending_.emplace(mysql_.get(), wants_rows ? TextSteps::Goal::first_rows : TextSteps::Goal::all_results,
                     statement);
}

MaybeError MysqlConnection::begin(std::string_view statement, const Params* params, bool wants_rows) {
    if (std::exchange(reset_pending_, false)) {
        queued_ = Queued{std::string(statement), params, wants_rows};
        finishing_reset_ = true;
        return std::nullopt;
    }
    send(statement, params, wants_rows);
    return std::nullopt;
}

MaybeError MysqlConnection::begin_time_limit(std::chrono::milliseconds limit) {
    const auto count = limit.count();
    std::string seconds = std::to_string(count / 1000) + ".";
    const std::string millis = std::to_string(count % 1000);
    seconds += std::string(3 - millis.size(), '0') + millis;
    return begin("SET SESSION max_statement_time = " + seconds, nullptr, false);
}

void MysqlConnection::send_queued() {
    send(queued_->statement, queued_->params, queued_->wants_rows);
    queued_.reset();
}

void MysqlConnection::drop_queued(std::string why) {
    lost_ = true;
    // Not sent: another connection may run it.
    queued_failure_ = Error{std::move(why), true};
    queued_.reset();
}

SocketWait MysqlConnection::step() {
    if (finishing_reset_) {
        if (const int status = session_reset_.resume(mysql_.get())) return socket_wait(mysql_.get(), status);
        finishing_reset_ = false;
        if (!session_reset_.succeeded()) {
            drop_queued(last_error(mysql_.get()));
            return {};
        }
        if (read_only_) {
            beginning_session_ = true;
            pending_.emplace(mysql_.get(), TextSteps::Goal::all_results, kReadOnlySession);
        } else {
            send_queued();
        }
    }
    if (beginning_session_) {
        if (SocketWait wait = pending_->step()) return wait;
        beginning_session_ = false;
        MaybeError failed = take_failure();
        pending_.reset();
        if (failed) {
            drop_queued(std::move(failed->message));
            return {};
        }
        send_queued();
    }
    if (prepared_) return prepared_->step();
    return pending_ ? pending_->step() : SocketWait{};
}

MaybeError MysqlConnection::take_failure() {
    MaybeError failure = prepared_ ? prepared_->take_failure() : pending_->take_failure();
    if (prepared_ ? prepared_->lost() : pending_->lost()) lost_ = true;
    return failure;
}

StatementKill MysqlConnection::kill() const { return StatementKill{&login_}; }

Result<std::unique_ptr<ResultSet>> MysqlConnection::take_rows() {
    if (queued_failure_) return std::move(*std::exchange(queued_failure_, std::nullopt));
    MaybeError failure = take_failure();
    if (prepared_) {
        StmtHandle stmt = prepared_->take_statement();
        prepared_.reset();
        if (failure) return std::move(*failure);
        return std::unique_ptr<ResultSet>(std::make_unique<MysqlStatementResultSet>(mysql_.get(), std::move(stmt), kill()));
    }
    // The first statement that yields a result set is the result; statements
    // before it only count when they fail.
    ResultHandle result = pending_->take_result();
    pending_.reset();
    if (failure) return std::move(*failure);
    return std::unique_ptr<ResultSet>(std::make_unique<MysqlResultSet>(mysql_.get(), std::move(result), kill()));
}

MaybeError MysqlConnection::take_outcome() {
    if (queued_failure_) return std::exchange(queued_failure_, std::nullopt);
    MaybeError failure = take_failure();
    pending_.reset();
    prepared_.reset();
    return failure;
}

MaybeError MysqlConnection::execute(std::string_view statement) {
    return command_when_begun(begin(statement, nullptr, false));
}

Result<std::unique_ptr<ResultSet>> MysqlConnection::query(std::string_view statement) {
    return rows_when_begun(begin(statement, nullptr, true));
}

MaybeError MysqlConnection::execute_bound(std::string_view statement, const Params& params) {
    return command_when_begun(begin(statement, &params, false));
}

Result<std::unique_ptr<ResultSet>> MysqlConnection::query_bound(std::string_view statement, const Params& params) {
    return rows_when_begun(begin(statement, &params, true));
}

MaybeError MysqlConnection::limit_time(std::chrono::milliseconds limit) {
    return command_when_begun(begin_time_limit(limit));
}

bool MysqlConnection::reset() {
    if (!mysql_ || lost_) return false;
    // The reset keeps the default database as it is, so it is selected again
    // when it may have changed; a session cannot go back to having none.
    const std::string* database = nullptr;
    if (std::exchange(database_may_differ_, false) || reported_other_database(mysql_.get(), login_.database)) {
        if (login_.database.empty()) return false;
        database = &login_.database;
    }
    reset_pending_ = session_reset_.start(mysql_.get(), database);
    return reset_pending_;
}

bool MysqlConnection::usable_without_waiting() {
    if (!mysql_ || lost_) return false;
    if (reset_pending_) {
        // The reset's answer is still on its way: begin()'s steps read it first.
        if (session_reset_.resume(mysql_.get()) != 0) return true;
        if (!session_reset_.succeeded()) return false;
        // Answered: begin()'s steps start the session again before they send.
    }
    return quiet();
}

bool MysqlConnection::usable() {
    if (!mysql_ || lost_) return false;
    // Usually answered already: it was sent when the last user gave the connection back.
    if (std::exchange(reset_pending_, false)) {
        if (!session_reset_.finish(mysql_.get())) return false;
        if (begin_session()) return false;
    }
    return quiet();
}

bool MysqlConnection::quiet() {
    // my_socket is an int on POSIX systems; -1 once the client has closed it.
    const int socket = static_cast<int>(mysql_get_socket(mysql_.get()));
    if (socket < 0) return false;
    pollfd fd{socket, POLLIN, 0};
    int ready = 0;
    do {
        ready = poll(&fd, 1, 0);
    } while (ready < 0 && errno == EINTR);
    // An idle connection has nothing to read: data means the server sent its
    // goodbye (an error packet), and EOF or an error means it is closed.
    return ready == 0;
}

}  // namespace velq::sql::mysql
