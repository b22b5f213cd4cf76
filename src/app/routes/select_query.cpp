#include <memory>
#include <utility>

#include "api/response.hpp"
#include "app/routes/routes.hpp"
#include "app/routes/rows_reply.hpp"
#include "config/settings.hpp"

namespace velq::routes {

void selectQuery(http::ResponseWriter& writer, const http::Request& request, sql::Database& database,
                 std::string_view statement, const sql::StatementOptions& options) {
    static const json::Value empty = json::Map{};
    std::string callback = api::JsonpCallback(request);
    auto opened = database.query(statement, options);
    if (!opened) return api::Respond(writer, request, "error", opened.error().message, empty);
    auto reply = std::make_unique<RowsReply>(std::move(opened.value()), callback, config::Debug);
    if (sql::MaybeError failure = reply->fill(whole_reply_limit)) {
        reply.reset();
        return api::Respond(writer, request, "error", failure->message, empty);
    }
    api::SetContentType(writer, callback);
    std::string body;
    reply->take(body);
    writer.write_owned(std::move(body));
    if (!reply->complete()) writer.continue_with(std::move(reply));
}

}  // namespace velq::routes
