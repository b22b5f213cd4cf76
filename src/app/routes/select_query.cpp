#include "api/response.hpp"
#include "app/routes/result_rows.hpp"
#include "app/routes/routes.hpp"
#include "config/settings.hpp"
#include "platform/json/byte_sink.hpp"
#include "platform/log/logger.hpp"

namespace velq::routes {

void selectQuery(http::ResponseWriter& writer, const http::Request& request, sql::Database& database,
                 std::string_view statement, const sql::StatementOptions& options) {
    static const json::Value empty = json::Map{};
    const std::string callback = api::JsonpCallback(request);
    json::ByteSink sink;
    std::string text_form;
    sql::MaybeError failure;
    {
        auto opened = database.query(statement, options);
        if (!opened) return api::Respond(writer, request, "error", opened.error().message, empty);
        api::OpenEnvelope(sink.buffer(), callback, "success", "Query successful");
        sink.buffer().append(R"({"rows":)");
        failure = write_rows(opened.value().result(), sink, config::Debug ? &text_form : nullptr);
    }  // the connection goes back to the pool here
    if (failure) return api::Respond(writer, request, "error", failure->message, empty);
    sink.buffer().push_back('}');
    api::CloseEnvelope(sink.buffer(), callback);
    if (config::Debug) log::print("map[rows:" + text_form + "]");
    api::SetContentType(writer, callback);
    writer.write_owned(sink.take());
}

}  // namespace velq::routes
