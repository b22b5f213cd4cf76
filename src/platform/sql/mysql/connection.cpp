#include "platform/sql/mysql/connection.hpp"

#include <poll.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/sql/mysql/default_database.hpp"
#include "platform/sql/mysql/errors.hpp"
#include "platform/sql/mysql/prepared.hpp"
#include "platform/sql/mysql/result_set.hpp"
#include "platform/sql/mysql/results.hpp"

namespace velq::sql::mysql {

MysqlConnection::MysqlConnection(MysqlHandle mysql, std::string database, bool read_only)
    : mysql_(std::move(mysql)), database_(std::move(database)), read_only_(read_only) {}

MaybeError MysqlConnection::begin_session() {
    // The reset puts the session's settings back to the server's defaults.
    if (!read_only_) return std::nullopt;
    return execute("SET SESSION TRANSACTION READ ONLY");
}

MysqlConnection::~MysqlConnection() {
    // The client cannot close a connection in the middle of a non-blocking call.
    if (mysql_ && session_reset_.under_way()) session_reset_.finish(mysql_.get());
}

Error MysqlConnection::fail() {
    if (is_connection_lost(mysql_.get())) lost_ = true;
    return Error{last_error(mysql_.get())};
}

MaybeError MysqlConnection::send(std::string_view statement) {
    if (!database_may_differ_) database_may_differ_ = may_change_default_database(statement);
    // The server cannot tell us whether a failed send reached it, so every
    // failure here is final; usable() is the check before reuse.
    if (mysql_real_query(mysql_.get(), statement.data(), statement.size()) != 0) return fail();
    return std::nullopt;
}

MaybeError MysqlConnection::execute(std::string_view statement) {
    if (MaybeError failed = send(statement)) return failed;
    if (drop_result(mysql_.get()) && skip_results(mysql_.get())) return std::nullopt;
    Error error = fail();
    drain_results(mysql_.get());
    return error;
}

Result<std::unique_ptr<ResultSet>> MysqlConnection::query(std::string_view statement) {
    if (MaybeError failed = send(statement)) return std::move(*failed);
    // The first statement that yields a result set is the result; statements
    // before it only count when they fail.
    for (;;) {
        if (ResultHandle result{mysql_use_result(mysql_.get())}) {
            return std::unique_ptr<ResultSet>(std::make_unique<MysqlResultSet>(mysql_.get(), std::move(result)));
        }
        if (mysql_field_count(mysql_.get()) != 0) {
            Error error = fail();
            drain_results(mysql_.get());
            return error;
        }
        const int more = mysql_next_result(mysql_.get());
        if (more > 0) return fail();
        if (more < 0) return std::unique_ptr<ResultSet>(std::make_unique<MysqlResultSet>(mysql_.get(), nullptr));
    }
}

Result<StmtHandle> MysqlConnection::prepare_and_run(std::string_view statement, const Params& params) {
    if (!database_may_differ_) database_may_differ_ = may_change_default_database(statement);
    Result<StmtHandle> ran = run_prepared(mysql_.get(), statement, params);
    if (!ran && (is_connection_lost(mysql_.get()))) lost_ = true;
    return ran;
}

MaybeError MysqlConnection::execute_bound(std::string_view statement, const Params& params) {
    Result<StmtHandle> ran = prepare_and_run(statement, params);
    if (!ran) return std::move(ran.error());
    // Rows are read to their end and dropped: a statement may still fail while they arrive.
    MysqlStatementResultSet rows(mysql_.get(), std::move(ran.value()));
    while (rows.advance()) {
    }
    return rows.error();
}

Result<std::unique_ptr<ResultSet>> MysqlConnection::query_bound(std::string_view statement, const Params& params) {
    Result<StmtHandle> ran = prepare_and_run(statement, params);
    if (!ran) return std::move(ran.error());
    return std::unique_ptr<ResultSet>(std::make_unique<MysqlStatementResultSet>(mysql_.get(), std::move(ran.value())));
}

MaybeError MysqlConnection::limit_time(std::chrono::milliseconds limit) {
    const auto count = limit.count();
    std::string seconds = std::to_string(count / 1000) + ".";
    const std::string millis = std::to_string(count % 1000);
    seconds += std::string(3 - millis.size(), '0') + millis;
    return execute("SET SESSION max_statement_time = " + seconds);
}

bool MysqlConnection::reset() {
    if (!mysql_ || lost_) return false;
    // Rare, so done at once: the reset keeps the default database as it is.
    if (std::exchange(database_may_differ_, false) || reported_other_database(mysql_.get(), database_)) {
        if (!select_default_database(mysql_.get(), database_)) return false;
    }
    return session_reset_.start(mysql_.get());
}

bool MysqlConnection::usable() {
    if (!mysql_ || lost_) return false;
    // Usually answered already: it was sent when the last user gave the connection back.
    if (!session_reset_.finish(mysql_.get())) return false;
    if (begin_session()) return false;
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
