/*
 * Answers a statement that returns rows, filling the reply up to whole_reply_limit before anything
 * is written, so that a failure until then can still go out as an error reply; the asynchronous
 * and quick paths fill their own replies and share the two helpers below.
 */
#include <memory>
#include <utility>

#include "api/response.hpp"
#include "app/routes/routes.hpp"
#include "app/routes/rows_reply.hpp"
#include "config/settings.hpp"

namespace velq::routes {

namespace {
const json::Value empty = json::Map{};
}  // namespace

void selectQuery(http::ResponseWriter& writer, const http::Request& request, sql::Database& database,
                 std::string_view statement, const sql::StatementOptions& options) {
    auto opened = database.query(statement, options);
    if (!opened) return api::Respond(writer, request, "error", opened.error().message, empty);
    std::unique_ptr<RowsReply> reply = rowsReplyFor(std::move(opened.value()), request);
    sql::MaybeError failure = reply->fill(whole_reply_limit);
    replyWithRows(writer, request, std::move(reply), std::move(failure));
}

std::unique_ptr<RowsReply> rowsReplyFor(sql::Rows rows, const http::Request& request) {
    return std::make_unique<RowsReply>(std::move(rows), api::JsonpCallback(request), config::Debug);
}

// The reply may be null only together with a failure, as when the query did not open; reset() does
// nothing then.
void replyWithRows(http::ResponseWriter& writer, const http::Request& request, std::unique_ptr<RowsReply> reply,
                   sql::MaybeError failure) {
    if (failure) {
        reply.reset();  // the connection goes back before the reply goes out
        return api::Respond(writer, request, "error", failure->message, empty);
    }
    api::SetContentType(writer, api::JsonpCallback(request));
    std::string body;
    reply->take(body);
    writer.write_owned(std::move(body));
    // An unfinished reply passes to the writer, which sends the remaining rows after this first
    // part.
    if (!reply->complete()) writer.continue_with(std::move(reply));
}

}  // namespace velq::routes
