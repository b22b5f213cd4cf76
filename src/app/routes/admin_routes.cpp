#include <chrono>
#include <string>

#include "app/helpers/database_ready.hpp"
#include "app/helpers/service_metrics.hpp"
#include "app/helpers/shutting_down.hpp"
#include "app/routes/routes.hpp"
#include "config/settings.hpp"
#include "platform/json/writer.hpp"

namespace velq::routes {
namespace {

// A load balancer takes the instance out when its database does not answer within this.
constexpr std::chrono::milliseconds ready_time_limit{1000};

void replyReady(http::ResponseWriter& writer, const sql::MaybeError& failure) {
    writer.set_header("Content-Type", "application/json");
    // A stored reply would keep reporting a state that has since changed.
    writer.set_header("Cache-Control", "no-store");
    if (!failure) {
        writer.set_status(200);
        return writer.write(R"({"ready": true})");
    }
    std::string body = R"({"ready": false, "error": )";
    // write_string adds the quotes and escapes the message, so the body stays valid JSON whatever
    // characters the message holds.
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
    // While metrics are not enabled, the reply is still a 200 but nothing is written to its body.
    if (helpers::ServiceMetrics* metrics = helpers::Metrics()) writer.write_owned(metrics->Scrape());
}

void readyAction(http::ResponseWriter& writer, http::Request&) {
    if (helpers::ShuttingDown()) return replyReady(writer, sql::Error{"shutting down"});
    // The wait is bounded, and a worker thread is where waiting belongs.
    writer.defer([](http::ResponseWriter& writer, http::Request&) {
        replyReady(writer, helpers::CheckDatabaseReady(*config::Database, ready_time_limit));
    });
}

}  // namespace velq::routes
