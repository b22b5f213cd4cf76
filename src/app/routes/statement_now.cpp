#include <memory>
#include <utility>

#include "app/routes/routes.hpp"
#include "app/routes/rows_reply.hpp"

namespace velq::routes {

bool tryStatementNow(http::ResponseWriter& writer, const http::Request& request, sql::Database& database,
                     std::string_view statement, const sql::StatementOptions& options, std::size_t held_bytes) {
    const auto started = std::chrono::steady_clock::now();
    const auto until = started + statement_now_budget;
    if (!isSelectStatement(statement)) {
        sql::MaybeError failure = database.try_execute_now(statement, options, until);
        if (failure && failure->not_now) return false;
        replyToCommand(writer, request, std::move(failure));
        observeStatement(false, writer, started);
        return true;
    }

    sql::Result<sql::Rows> opened = database.try_query_now(statement, options, until);
    if (!opened && opened.error().not_now) return false;
    std::unique_ptr<RowsReply> reply;
    sql::MaybeError failure;
    if (opened) {
        reply = rowsReplyFor(std::move(opened.value()), request);
        failure = reply->fill(whole_reply_limit, nullptr, until);
        // Stopped part-way: nothing of it has gone out, and a read runs again unchanged.
        if (failure && failure->not_now) return false;
        reply->end_quick_try();
    } else {
        failure = std::move(opened.error());
    }
    if (failure || reply->complete() || reply->waiting() >= whole_reply_limit) {
        replyWithRows(writer, request, std::move(reply), std::move(failure));
        observeStatement(true, writer, started);
        return true;
    }
    // The time was up between rows: another thread reads on from there. The rows
    // hold a pooled connection and the file's shared lock, so that thread must not
    // be one that statements waiting for those may occupy.
    auto held = std::make_shared<std::unique_ptr<RowsReply>>(std::move(reply));
    writer.defer_continuation(
        [held, started](http::ResponseWriter& writer, http::Request& request) {
            sql::MaybeError failure = (*held)->fill(whole_reply_limit);
            replyWithRows(writer, request, std::move(*held), std::move(failure));
            observeStatement(true, writer, started);
        },
        held_bytes);
    return true;
}

}  // namespace velq::routes
