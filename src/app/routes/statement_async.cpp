#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/routes/routes.hpp"
#include "app/routes/rows_reply.hpp"
#include "platform/sql/async_statement.hpp"

namespace velq::routes {
namespace {

sql::AsyncHooks hooks_of(const http::Resume& resume) {
    sql::AsyncHooks hooks;
    // Sending, the client reads what the server says whenever it flushes, so
    // waiting until it can send more is enough.
    hooks.await_socket = [await_fd = resume.await_fd](const sql::SocketWait& wait, std::function<void()> then) {
        await_fd(wait.socket, wait.what != sql::SocketWait::For::reading, std::move(then));
    };
    hooks.run_blocking = resume.run_blocking;
    hooks.come_back = resume.come_back;
    hooks.home = resume.home;
    return hooks;
}

// A query's rows read into its reply up to the whole-reply limit, waiting for
// the database between rows; the rest, if any, follows in pieces.
class RowsInProgress : public std::enable_shared_from_this<RowsInProgress> {
public:
    RowsInProgress(http::ResponseWriter& writer, const http::Request& request, http::Resume resume,
                   std::unique_ptr<RowsReply> reply, std::chrono::steady_clock::time_point started)
        : writer_(writer), request_(request), resume_(std::move(resume)), reply_(std::move(reply)),
          started_(started) {}

    void fill() {
        sql::SocketWait paused;
        sql::MaybeError failure = reply_->fill(whole_reply_limit, &paused);
        if (!failure && paused) {
            return resume_.await_fd(paused.socket, paused.what != sql::SocketWait::For::reading,
                                    [self = shared_from_this()] { self->fill(); });
        }
        // The rest of the pieces, if any, are made the same way, on the connection's
        // thread; and a reply the connection keeps must not keep the connection in turn.
        reply_->close_elsewhere(nullptr);
        reply_->make_pieces_without_waiting();
        replyWithRows(writer_, request_, std::move(reply_), std::move(failure));
        observeStatement(true, writer_, started_);
        resume_.finish(true);
    }

private:
    http::ResponseWriter& writer_;
    const http::Request& request_;
    http::Resume resume_;
    std::unique_ptr<RowsReply> reply_;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace

void runStatementAsync(http::ResponseWriter& writer, const http::Request& request, sql::Database& database,
                       std::string statement, std::optional<sql::Params> params,
                       std::chrono::milliseconds time_limit, http::Resume resume) {
    // The values stay until the statement has ended.
    auto held = std::make_shared<const std::optional<sql::Params>>(std::move(params));
    const sql::StatementOptions options{.params = *held ? &**held : nullptr, .time_limit = time_limit};
    sql::AsyncHooks hooks = hooks_of(resume);
    const auto started = std::chrono::steady_clock::now();
    if (!isSelectStatement(statement)) {
        return sql::execute_async(database, std::move(statement), options, std::move(hooks),
                                  [&writer, &request, resume, held, started](sql::MaybeError failure) {
                                      replyToCommand(writer, request, std::move(failure));
                                      observeStatement(false, writer, started);
                                      resume.finish(true);
                                  });
    }
    sql::query_async(database, std::move(statement), options, std::move(hooks),
                     [&writer, &request, resume, held, started](sql::Result<sql::Rows> opened) {
                         if (!opened) {
                             replyWithRows(writer, request, nullptr, std::move(opened.error()));
                             observeStatement(true, writer, started);
                             return resume.finish(true);
                         }
                         std::unique_ptr<RowsReply> reply = rowsReplyFor(std::move(opened.value()), request);
                         reply->close_elsewhere(resume.run_blocking);
                         std::make_shared<RowsInProgress>(writer, request, resume, std::move(reply), started)->fill();
                     });
}

}  // namespace velq::routes
