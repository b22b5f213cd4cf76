#include <chrono>
#include <string>

#include "app/helpers/service_metrics.hpp"
#include "app/routes/routes.hpp"
#include "config/settings.hpp"
#include "platform/json/writer.hpp"

namespace velq::routes {
namespace {

// A load balancer takes the instance out when its database does not answer this
// within the limit.
constexpr std::string_view ready_statement = "SELECT 1";
constexpr std::chrono::milliseconds ready_time_limit{1000};

void replyReady(http::ResponseWriter& writer, const sql::MaybeError& failure) {
    writer.set_header("Content-Type", "application/json");
    writer.set_header("Cache-Control", "no-store");
    if (!failure) {
        writer.set_status(200);
        return writer.write(R"({"ready": true})");
    }
    std::string body = R"({"ready": false, "error": )";
    json::write_string(body, failure->message);
    body.push_back('}');
    writer.set_status(503);
    writer.write_owned(std::move(body));
}

}  // namespace

std::unique_ptr<http::Router> AdminRoutes() {
    auto router = std::make_unique<http::Router>();
    router->handle("GET", "/metrics", metricsAction);
    router->handle("GET", "/ready", readyAction);
    return router;
}

void metricsAction(http::ResponseWriter& writer, http::Request&) {
    writer.set_header("Content-Type", "text/plain; version=0.0.4; charset=utf-8");
    writer.set_header("Cache-Control", "no-store");
    writer.set_status(200);
    if (helpers::ServiceMetrics* metrics = helpers::Metrics()) writer.write_owned(metrics->Scrape());
}

void readyAction(http::ResponseWriter& writer, http::Request&) {
    sql::Database& database = *config::Database;
    if (database.nonblocking()) {
        return writer.defer_async([&database](http::ResponseWriter& writer, http::Request&, http::Resume resume) {
            sql::execute_async(database, std::string(ready_statement), {.time_limit = ready_time_limit},
                               asyncHooks(resume), [&writer, resume](sql::MaybeError failure) {
                                   replyReady(writer, failure);
                                   resume.finish(true);
                               });
        });
    }
    writer.defer([&database](http::ResponseWriter& writer, http::Request&) {
        replyReady(writer, database.execute(ready_statement, {.time_limit = ready_time_limit}));
    });
}

}  // namespace velq::routes
